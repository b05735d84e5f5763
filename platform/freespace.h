#pragma once
// Free space on the drives and under their directories, as DOS reports it.

#include <cstdint>
#include <string_view>

namespace qp {

// Free space of a drive (1 = A, 3 = C) in whole kilobytes, saturating at
// 2^31 - 1. An unmapped drive gives 0.
int32_t DiskFreeKilobytes(int drive_number);

// Free space, in the same units, of the file system that holds an existing
// DOS directory: a directory below a drive's root may be another mount (a
// small partition under the board) with more or less room than the root.
// Errors: those of the lookup (3 a directory on the way is missing, 2 the
// directory itself) and of the query.
int32_t DirectoryFreeKilobytes(std::string_view dos_directory);

}  // namespace qp
