#pragma once
// The findings about a board file as a file: its full DOS name, a file that
// cannot be opened, one the nightly run cannot rewrite, a partial record at
// its end. The checker reaches every board file through OpenForReading here:
// opened for reading, never for writing, so that a check leaves every byte
// and date stamp as it was. A file that cannot be opened becomes a finding
// of the item, not a stop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check/report.h"
#include "platform/dosfile.h"

namespace qk {

// The full DOS name of a path (upper case, absolute), for findings.
std::string DosNameOf(std::string_view dos_path);

// Opens an existing file for reading. On failure, records why in the item
// (with what the missing file means, `consequence`, when it is not empty)
// and gives nothing.
std::optional<qp::DosFile> OpenForReading(std::string_view dos_path, Item& item, std::string_view consequence = {});

// Opens the file of an item of kind `kind` ("users", "boards") and names the
// item for it: by its full DOS name, then as it opened. A file that cannot be
// opened leaves the finding of OpenForReading and the summary "not checked",
// and gives nothing.
std::optional<qp::DosFile> OpenItemFile(std::string_view dos_path, std::string_view kind, Item& item,
                                        std::string_view consequence = {});

// The nightly run rewrites some files: a read-only one stops it with
// Runtime error 5 there. `when` says at which step ("on every run").
void CheckRewritable(const std::string& dos_name, Item& item, std::string_view when);

// A record file's size against its record size: records the partial tail, if
// any, as a finding at the offset where it begins. Returns the count of whole
// records (32-bit counts, as the programs use).
uint32_t WholeRecords(int64_t file_size, int64_t record_size, const std::string& dos_name, Item& item);

}  // namespace qk
