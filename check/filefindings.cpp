#include "check/filefindings.h"

#include "common/recordfile.h"
#include "common/text.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qk {

std::string DosNameOf(std::string_view dos_path) {
  try {
    return qp::FullDosPath(dos_path);
  } catch (const std::exception&) {
    return std::string(dos_path);
  }
}

std::optional<qp::DosFile> OpenForReading(std::string_view dos_path, Item& item, std::string_view consequence) {
  try {
    return qp::DosFile::Open(dos_path, qp::OpenMode::kRead);
  } catch (const qp::DosError& error) {
    std::string text = "can't be opened: " + qp::DosErrorReason(error);
    if (!error.note().empty()) text += "; " + error.note();
    if (!consequence.empty()) text += "; " + std::string(consequence);
    item.Problem(DosNameOf(dos_path), -1, text);
    return std::nullopt;
  }
}

std::optional<qp::DosFile> OpenItemFile(std::string_view dos_path, std::string_view kind, Item& item,
                                        std::string_view consequence) {
  item.kind = std::string(kind);
  item.name = DosNameOf(dos_path);
  std::optional<qp::DosFile> file = OpenForReading(dos_path, item, consequence);
  if (!file) {
    item.summary = "not checked";
    return std::nullopt;
  }
  item.name = file->dos_name();
  return file;
}

void CheckRewritable(const std::string& dos_name, Item& item, std::string_view when) {
  if (!qp::RefusesWriting(dos_name)) return;
  item.Problem(dos_name, -1, "is read-only; duskwork stops with Runtime error 5 " + std::string(when));
}

uint32_t WholeRecords(int64_t file_size, int64_t record_size, const std::string& dos_name, Item& item) {
  int64_t whole = file_size / record_size;
  int64_t tail = file_size - whole * record_size;
  if (tail != 0) {
    item.Problem(dos_name, whole * record_size, qc::PartialRecordText(tail, record_size));
  }
  return static_cast<uint32_t>(whole);
}

}  // namespace qk
