#include "check/userscheck.h"

#include <cstddef>
#include <string>

#include "check/filefindings.h"
#include "common/text.h"
#include "platform/doserror.h"
#include "store/users.h"

namespace qk {
namespace {

constexpr int64_t kUserSize = sizeof(qs::UserRecord);
constexpr int64_t kNameSize = sizeof(qs::NameIndexEntry);
// UserNumber is signed 16-bit: no entry can point past this record.
constexpr uint32_t kNumberableUsers = 32768;

struct UserNames {
  uint32_t count = 0;              // whole records, record 0 included
  std::vector<std::string> names;  // UserName of records 0 .. 32767
  bool readable = false;
};

UserNames CheckUserFile(std::string_view gfiles_path, Item& item) {
  UserNames users;
  auto file = OpenItemFile(std::string(gfiles_path) + qs::kUsersFile, "users", item);
  if (!file) return users;
  users.count = WholeRecords(file->Size(), kUserSize, item.name, item);
  CheckRewritable(item.name, item, "at the start of a night that rolls the day over, before it changes anything");
  qp::BufferedReader reader(*file);
  reader.Seek(0);
  for (uint32_t i = 0; i < users.count && i < kNumberableUsers; ++i) {
    qs::UserRecord record;
    reader.ReadExact(&record, sizeof record);
    users.names.push_back(record.UserName.str());
  }
  users.readable = true;
  uint32_t user_count = users.count > 0 ? users.count - 1 : 0;
  if (users.count == 0) item.Problem(item.name, 0, "holds no record: record 0 and the sysop, user 1, are missing");
  item.Fact("records", users.count);
  item.Fact("users", user_count);
  item.summary = qc::NumberText(user_count) + (user_count == 1 ? " user" : " users") + " after record 0";
  return users;
}

void CheckNameEntry(const qs::NameIndexEntry& entry, uint32_t index, const UserNames& users, Item& item) {
  int64_t at = static_cast<int64_t>(index) * kNameSize;
  int number = entry.UserNumber.get();
  std::string name = entry.UserName.str();
  std::string what = "entry " + qc::NumberText(index) + " (\"" + name + "\"): ";
  if (number < 1 || static_cast<uint32_t>(number) >= users.count) {
    item.Problem(item.name, at + offsetof(qs::NameIndexEntry, UserNumber),
                 what + "UserNumber " + qc::NumberText(number) + " is no user of USER.LST (users 1 to " +
                     qc::NumberText(static_cast<int64_t>(users.count) - 1) + ")");
    return;
  }
  const std::string& user_name = users.names[static_cast<size_t>(number)];
  if (user_name != name) {
    item.Problem(item.name, at, what + "user " + qc::NumberText(number) + " is named \"" + user_name + "\"");
  }
}

void CheckNameIndex(std::string_view gfiles_path, const UserNames& users, Item& item) {
  auto file = OpenItemFile(std::string(gfiles_path) + qs::kNamesFile, "names", item);
  if (!file) return;
  uint32_t count = WholeRecords(file->Size(), kNameSize, item.name, item);
  item.Fact("entries", count);
  item.summary = qc::NumberText(count) + " name entries";
  if (!users.readable) {
    item.summary += "; not matched (no user file)";
    return;
  }
  qp::BufferedReader reader(*file);
  reader.Seek(0);
  for (uint32_t i = 0; i < count; ++i) {
    qs::NameIndexEntry entry;
    reader.ReadExact(&entry, sizeof entry);
    CheckNameEntry(entry, i, users, item);
  }
}

}  // namespace

std::vector<Item> CheckUsers(std::string_view gfiles_path) {
  std::vector<Item> items(2);
  UserNames users = CheckUserFile(gfiles_path, items[0]);
  CheckNameIndex(gfiles_path, users, items[1]);
  return items;
}

}  // namespace qk
