#pragma once
// What every fuzz target needs: a scratch board mapped as drive C, whole
// files written and read as bytes, and one input cut into several files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qt {

// Separates the files of one input ("file1" kSeparator "file2" ...), so that
// a seed is a plain concatenation.
inline constexpr std::string_view kSeparator = "\n==QZ==\n";

// A fresh directory under the temporary directory, mapped as drive C through
// QUARNELL_DRIVES; the current directory becomes it. Made once per process.
const std::string& ScratchRoot();

// Removes everything below the scratch root, keeping the root itself.
void ClearScratch();

void MakeHostDir(const std::string& host_path);
void WriteHostFile(const std::string& host_path, std::string_view bytes);
std::string ReadHostFile(const std::string& host_path);

// The input cut at every separator into exactly `parts` pieces; missing
// pieces are empty, the last one takes the rest.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts);

// The fuzzer's bytes of a STATUS.DAT with the three paths of the system
// record set to the scratch board's (C:\BBS\GFILES\, TRAP\, MSGS\), so
// that a run reaches the other files; a short record stays as it is (its
// read fails). `sysop_logs_below`: the SysopLogCount kept below it, 0 for
// the fuzzer's own.
std::string WithScratchPaths(std::string status_bytes, int sysop_logs_below = 0);

// Standard output goes to /dev/null: the programs' screens are not of
// interest and would drown the fuzzer's own report.
void SilenceStandardOutput();

}  // namespace qt
