// The directory names the layer keeps: every lookup after the layer's own
// changes answers as a fresh listing would, without listing again.

#include "platform/nameindex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/boardlock.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"
#include "platform/hostfile.h"
#include "platform/ownfiles.h"
#include "platform/runprogram.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

class NameIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("BBS/MSGS");
    tree_.WriteFile("BBS/MSGS/GENERAL.BRD", "brd");
    tree_.WriteFile("BBS/MSGS/general.mix", "mix");
    tree_.Enter("BBS");
    ActiveDrives();
  }

  // What a lookup gives: the host path below the root, or "error N".
  std::string Lookup(const std::string& dos_path, qp::Lookup lookup = qp::Lookup::kExisting) {
    try {
      std::string host = HostPath(dos_path, lookup, "open");
      return host.substr(tree_.root().size() + 1);
    } catch (const DosError& error) {
      return "error " + std::to_string(error.code());
    }
  }

  static void StartCounting() {
    seam::Reset();
    seam::detail::RecordCallNames();
  }
  static size_t Listings() { return seam::detail::CallsNamed("opendir").size(); }

  qt::ScratchTree tree_;
};

TEST_F(NameIndexTest, LookupsAfterOurOwnChangesNeedNoSecondListing) {
  EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD");  // lists root, BBS and MSGS once
  StartCounting();
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::pair<const char*, const char*>> lookups;  // DOS path -> result
  } steps[] = {
      {"create", [] { DosFile::Create("msgs\\new.pk1").Close(); },
       {{"MSGS\\NEW.PK1", "BBS/MSGS/new.pk1"}, {"msgs\\new.pk2", "error 2"}}},
      {"create over an existing name in another case", [] { DosFile::Create("MSGS\\GENERAL.MIX").Close(); },
       {{"msgs\\general.mix", "BBS/MSGS/general.mix"}}},
      {"rename", [] { RenameFile("msgs\\new.pk1", "msgs\\other.brd"); },
       {{"MSGS\\NEW.PK1", "error 2"}, {"MSGS\\OTHER.BRD", "BBS/MSGS/other.brd"}}},
      {"rename over an existing file", [] { RenameFile("msgs\\other.brd", "msgs\\GENERAL.brd"); },
       {{"MSGS\\OTHER.BRD", "error 2"}, {"MSGS\\general.brd", "BBS/MSGS/GENERAL.BRD"}}},
      {"erase", [] { EraseFile("msgs\\general.mix"); }, {{"MSGS\\GENERAL.MIX", "error 2"}}},
      {"fresh work file", [] { DosFile::CreateFresh("msgs\\general.pkr").Close(); },
       {{"MSGS\\GENERAL.PKR", "BBS/MSGS/general.pkr"}}},
      {"replacement", [] {
         ReplacementFile replacement("msgs\\general.mix");
         replacement.file().Write("new");
         replacement.Commit();
       },
       {{"MSGS\\GENERAL.MIX", "BBS/MSGS/general.mix"}, {"MSGS\\GENERAL.$$$", "error 2"}}},
      {"replacement given up", [] { ReplacementFile replacement("msgs\\general.brd"); },
       {{"MSGS\\GENERAL.$$$", "error 2"}, {"MSGS\\GENERAL.BRD", "BBS/MSGS/GENERAL.BRD"}}},
      {"mkdir", [] { MakeDirectory("msgs\\old"); },
       {{"MSGS\\OLD", "BBS/MSGS/old"}, {"MSGS\\OLD\\X.BRD", "error 2"}}},
  };
  for (const Step& step : steps) {
    step.change();
    for (const auto& [path, result] : step.lookups) EXPECT_EQ(Lookup(path), result) << step.what << ": " << path;
  }
  // Only the new directory was ever listed.
  EXPECT_EQ(Listings(), 1u);
  EXPECT_EQ(tree_.Listing("BBS/MSGS"), "GENERAL.BRD general.mix general.pkr old");
}

TEST_F(NameIndexTest, ARenamedDirectoryTakesItsNamesAlong) {
  MakeDirectory("msgs\\a");
  DosFile::Create("msgs\\a\\x.dat").Close();
  EXPECT_EQ(Lookup("msgs\\a\\x.dat"), "BBS/MSGS/a/x.dat");
  RenameFile("msgs\\a", "msgs\\b");
  EXPECT_EQ(Lookup("msgs\\a\\x.dat"), "error 3");
  EXPECT_EQ(Lookup("msgs\\b\\x.dat"), "BBS/MSGS/b/x.dat");
}

// A failed call may have done part of its work: its directory is listed
// afresh, and what the lookups then say is what the disk holds.
TEST_F(NameIndexTest, AFailedChangeIsListedAfresh) {
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* call;
  } cases[] = {
      {"rename", [] { RenameFile("msgs\\general.brd", "msgs\\x.brd"); }, "rename"},
      {"erase", [] { EraseFile("msgs\\general.brd"); }, "unlink"},
      {"create", [] { DosFile::Create("msgs\\x.brd"); }, "open"},
      {"mkdir", [] { MakeDirectory("msgs\\x.brd"); }, "mkdir"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD");
    // Find the number of the changing call, then fail it.
    StartCounting();
    try {
      c.change();
    } catch (const DosError&) {
    }
    std::vector<long> calls = seam::detail::CallsNamed(c.call);
    ASSERT_FALSE(calls.empty()) << c.what;
    // Put the disk back as it was and fail that call this time.
    seam::Reset();
    std::filesystem::remove_all(tree_.Host("BBS/MSGS/x.brd"));
    tree_.WriteFile("BBS/MSGS/GENERAL.BRD", "brd");
    EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD");
    seam::SetPlan({.fail_at = calls.back(), .error_number = EIO});
    seam::detail::RecordCallNames();
    EXPECT_THROW(c.change(), DosError) << c.what;
    seam::Reset();
    seam::detail::RecordCallNames();
    EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD") << c.what;
    EXPECT_EQ(Lookup("msgs\\x.brd"), "error 2") << c.what;
    EXPECT_EQ(Listings(), 1u) << c.what;  // MSGS, afresh
  }
}

// The changes of the other operations of the layer, by DOS name and by host
// name: the entry operations, our own directories and files, the board's
// lock, a host file's replacement. The next lookup answers from the names
// kept, without a listing.
TEST_F(NameIndexTest, EveryOperationsChangeIsSeenWithoutAListing) {
  EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD");  // lists root, BBS and MSGS
  const auto host = [this](const std::string& name) { return tree_.Host("BBS/MSGS/" + name); };
  std::unique_ptr<BoardLock> lock;
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::pair<const char*, const char*>> lookups;  // DOS path -> result
  } steps[] = {
      {"link", [&] { EXPECT_TRUE(LinkHostEntry(host("GENERAL.BRD"), host("KEPT.BRD"), "keep", "KEPT.BRD")); },
       {{"msgs\\kept.brd", "BBS/MSGS/KEPT.BRD"}}},
      {"rename of an entry", [&] { RenameHostEntry(host("KEPT.BRD"), host("kept.old"), "rename", "KEPT.BRD"); },
       {{"msgs\\kept.brd", "error 2"}, {"msgs\\kept.old", "BBS/MSGS/kept.old"}}},
      {"removal of an entry", [&] { EXPECT_TRUE(UnlinkHostEntry(host("kept.old"), "erase", "KEPT.OLD")); },
       {{"msgs\\kept.old", "error 2"}}},
      {"second name of an open file", [] {
         DosFile file = DosFile::Open("msgs\\general.brd", OpenMode::kRead);
         EXPECT_TRUE(file.AddFreshName("msgs\\second.brd"));
       },
       {{"msgs\\second.brd", "BBS/MSGS/second.brd"}}},
      {"erase of an own entry", [] { EraseOwnEntry("msgs\\second.brd"); }, {{"msgs\\second.brd", "error 2"}}},
      {"own directory removed with its files", [] {
         MakeDirectory("msgs\\night");
         DosFile::Create("msgs\\night\\a.dat").Close();
         RemoveOwnDirectory("msgs\\night");
       },
       {{"msgs\\night", "error 2"}, {"msgs\\night\\a.dat", "error 3"}}},
      {"empty directory removed", [] {
         MakeDirectory("msgs\\empty");
         EXPECT_TRUE(RemoveDirectoryIfEmpty("msgs\\empty"));
       },
       {{"msgs\\empty", "error 2"}}},
      {"rmdir", [] {
         MakeDirectory("msgs\\gone");
         RemoveDirectory("msgs\\gone");
       },
       {{"msgs\\gone", "error 2"}}},
      {"own file replaced", [&] { EXPECT_TRUE(ReplaceOwnFile(host("STATE.DAT"), host("STATE.TMP"), "state")); },
       {{"msgs\\state.dat", "BBS/MSGS/STATE.DAT"}, {"msgs\\state.tmp", "error 2"}}},
      {"own lock file", [&] { CloseOwnFile(LockOwnFile(host("SERVE.LCK"))); },
       {{"msgs\\serve.lck", "BBS/MSGS/SERVE.LCK"}}},
      {"unnamed file", [&] { CloseOwnFile(OpenUnnamedFile(host("OUT.TMP"))); }, {{"msgs\\out.tmp", "error 2"}}},
      {"host file replaced", [&] { ReplaceHostFile(host("PAGE.HTM"), "page", "the page"); },
       {{"msgs\\page.htm", "BBS/MSGS/PAGE.HTM"}}},
      {"board lock taken", [&] {
         lock = std::make_unique<BoardLock>();
         EXPECT_EQ(lock->Acquire(), BoardLock::Outcome::kHeld);
       },
       {{"duskwork.lck", "BBS/DUSKWORK.LCK"}}},
      {"board lock let go", [&] { lock->Release(); }, {{"duskwork.lck", "error 2"}}},
  };
  for (const Step& step : steps) {
    step.change();
    StartCounting();
    for (const auto& [path, result] : step.lookups) EXPECT_EQ(Lookup(path), result) << step.what << ": " << path;
    EXPECT_EQ(Listings(), 0u) << step.what;
  }
  EXPECT_EQ(tree_.Listing("BBS/MSGS"), "GENERAL.BRD PAGE.HTM SERVE.LCK STATE.DAT general.mix");
}

// The same operations when their changing call fails: the directory it was
// to change is listed afresh on the next lookup.
TEST_F(NameIndexTest, AFailedChangeOfAnyOperationIsListedAfresh) {
  tree_.MakeDir("BBS/MSGS/SUB");
  const auto host = [this](const std::string& name) { return tree_.Host("BBS/MSGS/" + name); };
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* call;
  } cases[] = {
      {"link", [&] { LinkHostEntry(host("GENERAL.BRD"), host("KEPT.BRD"), "keep", "KEPT.BRD"); }, "link"},
      {"rename of an entry", [&] { RenameHostEntry(host("GENERAL.BRD"), host("X.BRD"), "rename", "X"); }, "rename"},
      {"removal of an entry", [&] { UnlinkHostEntry(host("general.mix"), "erase", "GENERAL.MIX"); }, "unlink"},
      {"second name of an open file", [] {
         DosFile::Open("msgs\\general.brd", OpenMode::kRead).AddFreshName("msgs\\second.brd");
       },
       "link"},
      {"erase of an own entry", [] { EraseOwnEntry("msgs\\general.mix"); }, "unlink"},
      {"own directory removed", [] { RemoveOwnDirectory("msgs\\sub"); }, "rmdir"},
      {"empty directory removed", [] { RemoveDirectoryIfEmpty("msgs\\sub"); }, "rmdir"},
      {"rmdir", [] { RemoveDirectory("msgs\\sub"); }, "rmdir"},
      {"own file replaced", [&] { ReplaceOwnFile(host("STATE.DAT"), host("STATE.TMP"), "state"); }, "rename"},
      {"own lock file", [&] { LockOwnFile(host("SERVE.LCK")); }, "open"},
      {"host file replaced", [&] { ReplaceHostFile(host("PAGE.HTM"), "page", "the page"); }, "rename"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD") << c.what;
    seam::Reset();
    seam::FailEveryCall(c.call, EIO);
    try {
      c.change();
    } catch (const DosError&) {
    } catch (const HostFileError&) {
    }
    StartCounting();
    EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD") << c.what;
    EXPECT_EQ(Listings(), 1u) << c.what;  // MSGS, afresh
  }
  seam::Reset();
  EXPECT_EQ(tree_.Listing("BBS/MSGS"), "GENERAL.BRD SUB general.mix");
}

// Another process may add a name while a run goes on; a name the layer does
// not know is asked of the directory once more, so it is found, and a create
// under another spelling reuses it rather than making a second file.
TEST_F(NameIndexTest, ANameAddedBehindTheLayerIsFoundNotDoubled) {
  EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD");
  std::ofstream(tree_.Host("BBS/MSGS/USER.LOG")) << "theirs";  // straight to the host, unannounced
  DosFile log = DosFile::Create("msgs\\user.log");
  log.Write("ours");
  log.Close();
  EXPECT_EQ(tree_.Listing("BBS/MSGS"), "GENERAL.BRD USER.LOG general.mix");
  EXPECT_EQ(tree_.ReadFile("BBS/MSGS/USER.LOG"), "ours");
}

// An ext4 made with 128-byte inodes, which keep whole seconds, mounted
// through a loop device in the scratch tree; unmounted and detached again
// whatever the test does. Root's only.
class CoarseStampMount {
 public:
  explicit CoarseStampMount(const qt::ScratchTree& tree, const std::string& relative) : tree_(tree) {
    image_ = tree.Host("coarse.img");
    mount_point_ = tree.Host(relative);
    tree.MakeDir(relative);
    if (::geteuid() != 0 || !Run("truncate -s 8M '" + image_ + "'") ||
        !Run("mkfs.ext4 -q -F -I 128 '" + image_ + "'")) {
      return;
    }
    FILE* found = ::popen(("losetup --find --show '" + image_ + "' 2>/dev/null").c_str(), "r");
    if (found == nullptr) return;
    char line[128] = {};
    if (std::fgets(line, sizeof line, found) != nullptr) device_ = std::string(line, std::strcspn(line, "\n"));
    ::pclose(found);
    mounted_ = !device_.empty() && Run("mount '" + device_ + "' '" + mount_point_ + "'");
  }
  ~CoarseStampMount() {
    if (mounted_) Run("umount '" + mount_point_ + "'");
    if (!device_.empty()) Run("losetup -d '" + device_ + "'");
  }
  CoarseStampMount(const CoarseStampMount&) = delete;
  CoarseStampMount& operator=(const CoarseStampMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  const qt::ScratchTree& tree_;
  std::string image_, mount_point_, device_;
  bool mounted_ = false;
};

int64_t DirectorySecond(const std::string& host) {
  struct stat status {};
  ::stat(host.c_str(), &status);
  return status.st_mtim.tv_sec;
}

// On a file system that stamps whole seconds, a name that another process
// makes in the same second as the listing leaves the directory's time as it
// was: a create under another spelling still finds it and makes no second file.
TEST_F(NameIndexTest, ANameAddedInTheSecondOfTheListingIsNotDoubledOnCoarseStamps) {
  CoarseStampMount mount(tree_, "BBS/COARSE");
  if (!mount.mounted()) GTEST_SKIP() << "no ext4 with 128-byte inodes can be mounted here";
  const std::string directory = tree_.Host("BBS/COARSE");
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove(directory + "/user.log");
    std::filesystem::remove(directory + "/USER.LOG");
    ForgetHostNames();
    // Early in a second, so that the steps below share it.
    struct timespec now {};
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_nsec > 300'000'000);
    std::ofstream(directory + "/OTHER.DAT") << "theirs";
    const int64_t second = DirectorySecond(directory);
    EXPECT_EQ(Lookup("coarse\\user.log"), "error 2");  // lists the directory
    std::ofstream(directory + "/user.log") << "theirs";  // straight to the host, unannounced
    if (DirectorySecond(directory) != second) continue;  // the second ran out: once more
    DosFile log = DosFile::Create("coarse\\USER.LOG");
    log.Write("ours");
    log.Close();
    EXPECT_EQ(tree_.Listing("BBS/COARSE"), "OTHER.DAT lost+found user.log");
    EXPECT_EQ(tree_.ReadFile("BBS/COARSE/user.log"), "ours");
    return;
  }
  ADD_FAILURE() << "no second was long enough";
}

TEST_F(NameIndexTest, AChildProgramsChangesAreSeen) {
  EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD");
  tree_.Enter("BBS/MSGS");
  ASSERT_EQ(RunProgram("/bin/rm", "GENERAL.BRD"), 0);
  EXPECT_EQ(Lookup("C:\\BBS\\MSGS\\GENERAL.BRD"), "error 2");
  EXPECT_EQ(Lookup("C:\\BBS\\MSGS\\GENERAL.BRD", qp::Lookup::kMayCreate), "BBS/MSGS/GENERAL.BRD");
}

TEST_F(NameIndexTest, CollisionsStayAnErrorNamingBoth) {
  tree_.WriteFile("BBS/MSGS/General.brd", "second");
  for (int pass = 0; pass < 2; ++pass) {  // the listing, then the kept names
    try {
      HostPath("msgs\\general.brd", qp::Lookup::kMayCreate, "create");
      ADD_FAILURE() << "resolved";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), 5);
      EXPECT_NE(error.place().find("GENERAL.BRD and General.brd"), std::string::npos) << error.place();
    }
  }
  // Once the sysop has removed one of them, the name is one file again.
  std::filesystem::remove(tree_.Host("BBS/MSGS/General.brd"));
  ForgetHostNames();
  EXPECT_EQ(Lookup("msgs\\general.brd"), "BBS/MSGS/GENERAL.BRD");
}

}  // namespace
}  // namespace qp
