#pragma once
// Directory search with DOS wildcards and an attribute mask.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfile.h"

namespace qp {

enum Attribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAll = 0x3F,
};

struct DirEntry {
  std::string name;        // upper case, as DOS returns it ("X.DIR")
  std::string host_name;   // as it is on the host
  uint8_t attributes = 0;  // kAttrDirectory, kAttrReadOnly, kAttrArchive
  int64_t size = 0;
  FileStamp stamp;
};

// DOS wildcard match of one 8.3 name, case-insensitive: '*' matches the rest
// of the base name or of the extension, '?' one character (or none at the
// end of a part). "*.*" matches every name, "*" names without extension.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The entries of the pattern's directory that match the pattern's last
// component. Directories are listed only when the mask has kAttrDirectory
// (read-only, hidden, system and archive files always match, as on DOS);
// "." and ".." never; names that are not 8.3 names are skipped. Sorted by
// name so runs are reproducible. A missing directory gives no entries; one
// that cannot be listed, or a matching entry that cannot be examined, is a
// DosError with the host's reason (5 for EACCES or EIO), never "nothing found".
std::vector<DirEntry> FindEntries(std::string_view dos_pattern, uint8_t attribute_mask);

}  // namespace qp
