#include "platform/dosfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/doserror.h"
#include "platform/dospath.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

// The DOS error of an operation, 0 when it succeeds; the place goes to *place.
int ErrorOf(const std::function<void()>& operation, std::string* place = nullptr) {
  try {
    operation();
    return 0;
  } catch (const DosError& error) {
    if (place != nullptr) *place = error.place();
    return error.code();
  }
}

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("BBS/GFILES");
    tree_.WriteFile("BBS/GFILES/USER.LST", "users");
    tree_.WriteFile("BBS/LOCKED.DAT", "locked");
    tree_.SetMode("BBS/LOCKED.DAT", 0444);
    tree_.Enter("BBS");
    ActiveDrives();  // parsed before any seam plan counts calls
  }
  qt::ScratchTree tree_;
};

// CI runs as root, where the kernel would allow all of these: the layer must
// refuse them from the mode bits itself.
TEST_F(DosFileTest, RefusalsCarryTheirDosNumberAndPlace) {
  struct Case {
    const char* what;
    std::function<void()> operation;
    int code;
    const char* place;
  } cases[] = {
      {"missing file", [] { DosFile::Open("gfiles\\none.dat", OpenMode::kRead); }, 2, "open C:\\BBS\\GFILES\\NONE.DAT"},
      {"missing directory", [] { DosFile::Open("nodir\\user.lst", OpenMode::kRead); }, 3, "open C:\\BBS\\NODIR\\USER.LST"},
      {"create in missing directory", [] { DosFile::Create("nodir\\x.dat"); }, 3, "create C:\\BBS\\NODIR\\X.DAT"},
      {"directory for reading", [] { DosFile::Open("GFILES", OpenMode::kRead); }, 5, "open C:\\BBS\\GFILES"},
      {"directory for writing", [] { DosFile::Open("C:\\bbs", OpenMode::kReadWrite); }, 5, "open C:\\BBS"},
      {"directory created over", [] { DosFile::Create("gfiles"); }, 5, "create C:\\BBS\\GFILES"},
      {"read-only for writing", [] { DosFile::Open("locked.dat", OpenMode::kWrite); }, 5, "open C:\\BBS\\LOCKED.DAT"},
      {"read-only for both", [] { DosFile::Open("locked.dat", OpenMode::kReadWrite); }, 5, "open C:\\BBS\\LOCKED.DAT"},
      {"read-only truncated", [] { DosFile::Create("LOCKED.DAT"); }, 5, "create C:\\BBS\\LOCKED.DAT"},
      {"read-only appended", [] { DosFile::OpenAppend("locked.dat"); }, 5, "append C:\\BBS\\LOCKED.DAT"},
      {"read-only erased", [] { EraseFile("locked.dat"); }, 5, "erase C:\\BBS\\LOCKED.DAT"},
      {"read-only replaced", [] { ReplacementFile("locked.dat"); }, 5, "create C:\\BBS\\LOCKED.DAT"},
      {"append to missing", [] { DosFile::OpenAppend("none.log"); }, 2, "append C:\\BBS\\NONE.LOG"},
      {"erase missing", [] { EraseFile("none.dat"); }, 2, "erase C:\\BBS\\NONE.DAT"},
      {"erase directory", [] { EraseFile("gfiles"); }, 5, "erase C:\\BBS\\GFILES"},
      {"create long name", [] { DosFile::Create("toolongname.dat"); }, 5, "create C:\\BBS\\TOOLONGNAME.DAT"},
      {"mkdir long name", [] { MakeDirectory("longdirname"); }, 5, "mkdir C:\\BBS\\LONGDIRNAME"},
      {"mkdir existing", [] { MakeDirectory("gfiles"); }, 5, "mkdir C:\\BBS\\GFILES"},
      {"mkdir existing file", [] { MakeDirectory("locked.dat"); }, 5, "mkdir C:\\BBS\\LOCKED.DAT"},
      {"mkdir without parent", [] { MakeDirectory("a\\b"); }, 3, "mkdir C:\\BBS\\A\\B"},
  };
  for (const Case& c : cases) {
    std::string place;
    EXPECT_EQ(ErrorOf(c.operation, &place), c.code) << c.what;
    EXPECT_EQ(place, c.place) << c.what;
  }
  EXPECT_EQ(tree_.ReadFile("BBS/LOCKED.DAT"), "locked");
  EXPECT_EQ(tree_.Listing("BBS"), "GFILES LOCKED.DAT");
  EXPECT_TRUE(IsReadOnly("locked.dat"));
  EXPECT_FALSE(IsReadOnly("gfiles\\user.lst"));
  EXPECT_EQ(ErrorOf([] { DosFile::Open("locked.dat", OpenMode::kRead).Close(); }), 0);
}

TEST_F(DosFileTest, CreateReusesAnExistingNameInAnyCaseAndSpellsANewOneAsGiven) {
  DosFile file = DosFile::Create("gfiles\\user.lst");
  EXPECT_EQ(file.dos_name(), "C:\\BBS\\GFILES\\USER.LST");
  EXPECT_EQ(file.Size(), 0);
  file.Write("new");
  file.Close();
  EXPECT_EQ(tree_.Listing("BBS/GFILES"), "USER.LST");
  EXPECT_EQ(tree_.ReadFile("BBS/GFILES/USER.LST"), "new");

  DosFile::Create("Gfiles\\names.lst").Close();
  EXPECT_EQ(tree_.Listing("BBS/GFILES"), "USER.LST names.lst");
  EXPECT_EQ(tree_.Mode("BBS/GFILES/names.lst") & 0200, 0200u);
}

TEST_F(DosFileTest, ReadWriteSeekAndTheirLimits) {
  DosFile file = DosFile::Create("data.bin");
  file.Write("0123456789");
  EXPECT_EQ(file.Position(), 10);
  file.Seek(4);
  char bytes[4] = {};
  file.ReadExact(bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "456");
  EXPECT_EQ(file.Position(), 7);
  EXPECT_EQ(file.ReadSome(bytes, 4), 3u);  // fewer only at the end
  EXPECT_EQ(ErrorOf([&] { file.ReadExact(bytes, 1); }), 100);
  file.Seek(20);  // past the end is allowed, reading there is not
  EXPECT_EQ(file.ReadSome(bytes, 1), 0u);
  std::string place;
  EXPECT_EQ(ErrorOf([&] { file.ReadExact(bytes, 1); }, &place), 100);
  EXPECT_EQ(place, "read C:\\BBS\\DATA.BIN");
  EXPECT_EQ(ErrorOf([&] { file.Seek(-1); }), 100);
  file.Truncate(5);
  EXPECT_EQ(file.Size(), 5);
  file.Sync();
  file.Close();
  EXPECT_EQ(ErrorOf([&] { file.Close(); }), 103);
  EXPECT_EQ(ErrorOf([&] { file.Write("x"); }), 103);
  EXPECT_EQ(ErrorOf([&] { file.ReadSome(bytes, 1); }), 103);
  EXPECT_EQ(tree_.ReadFile("BBS/data.bin"), "01234");

  DosFile moved = DosFile::Open("DATA.BIN", OpenMode::kReadWrite);
  DosFile target = std::move(moved);
  EXPECT_FALSE(moved.is_open());
  target.Seek(5);
  target.Write("5");
  target.Close();
  EXPECT_EQ(tree_.ReadFile("BBS/data.bin"), "012345");
}

TEST_F(DosFileTest, AppendWritesAtTheEnd) {
  tree_.WriteFile("BBS/S1OP.LOG", "line 1\r\n");
  DosFile log = DosFile::OpenAppend("s1op.log");
  EXPECT_EQ(log.Position(), 8);
  log.Seek(0);
  log.Write("line 2\r\n");
  EXPECT_EQ(log.Position(), 16);
  log.Close();
  EXPECT_EQ(tree_.ReadFile("BBS/S1OP.LOG"), "line 1\r\nline 2\r\n");
}

TEST_F(DosFileTest, AShortWriteIsFinished) {
  DosFile file = DosFile::Create("data.bin");
  seam::SetPlan({.fail_at = 1, .short_write = true});
  std::string bytes(1000, 'x');
  file.Write(bytes);
  EXPECT_EQ(seam::CallCount(), 2);  // half, then the rest
  seam::Reset();
  EXPECT_EQ(file.Position(), 1000);
  EXPECT_EQ(file.Size(), 1000);
}

TEST_F(DosFileTest, WriteFailuresMapToDosNumbers) {
  struct Case {
    int error_number;
    int code;
  } cases[] = {{ENOSPC, 101}, {EFBIG, 101}, {EDQUOT, 101}, {EIO, 5}, {EBADF, 103}};
  DosFile file = DosFile::Create("data.bin");
  for (const Case& c : cases) {
    seam::SetPlan({.fail_at = 1, .error_number = c.error_number});
    std::string place;
    EXPECT_EQ(ErrorOf([&] { file.Write("abc"); }, &place), c.code) << c.error_number;
    EXPECT_EQ(place, "write C:\\BBS\\DATA.BIN");
  }
  seam::Reset();
  file.Close();
  EXPECT_EQ(tree_.ReadFile("BBS/data.bin"), "");
}

TEST_F(DosFileTest, EraseRenameAndMakeDirectory) {
  MakeDirectory("msgs");
  MakeDirectory("C:\\BBS\\MSGS\\OLD");
  EXPECT_EQ(tree_.Listing("BBS/msgs"), "OLD");
  tree_.WriteFile("BBS/a.tmp", "a");
  RenameFile("A.TMP", "msgs\\a.brd");
  EXPECT_EQ(tree_.ReadFile("BBS/msgs/a.brd"), "a");
  EraseFile("MSGS\\A.BRD");
  EXPECT_FALSE(tree_.Exists("BBS/msgs/a.brd"));

  // Onto an existing target in another case: replaced under its host name.
  tree_.WriteFile("BBS/b.tmp", "b");
  RenameFile("b.tmp", "C:\\BBS\\GFILES\\user.lst");
  EXPECT_EQ(tree_.Listing("BBS/GFILES"), "USER.LST");
  EXPECT_EQ(tree_.ReadFile("BBS/GFILES/USER.LST"), "b");

  tree_.WriteFile("BBS/c.tmp", "c");
  EXPECT_EQ(ErrorOf([] { RenameFile("c.tmp", "locked.dat"); }), 5);
  EXPECT_EQ(ErrorOf([] { RenameFile("c.tmp", "longername.dat"); }), 5);
  EXPECT_EQ(ErrorOf([] { RenameFile("none.tmp", "x.dat"); }), 2);
  EXPECT_EQ(ErrorOf([] { RenameFile("c.tmp", "nodir\\x.dat"); }), 3);
  EXPECT_EQ(tree_.ReadFile("BBS/LOCKED.DAT"), "locked");
  EXPECT_EQ(tree_.ReadFile("BBS/c.tmp"), "c");
  SyncDirectoryOf("c.tmp");
}

TEST_F(DosFileTest, StampsKeepNanoseconds) {
  DosFile file = DosFile::Create("data.bin");
  file.SetStamp({.seconds = 1700000000, .nanoseconds = 123456789});
  FileStamp stamp = file.Stamp();
  EXPECT_EQ(stamp.seconds, 1700000000);
  EXPECT_EQ(stamp.nanoseconds, 123456789);
}

TEST_F(DosFileTest, BufferedReaderMakesOneReadPerBuffer) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>('a' + i % 26);
  tree_.WriteFile("BBS/BIG.DAT", bytes);
  DosFile file = DosFile::Open("big.dat", OpenMode::kRead);
  BufferedReader reader(file, 4096);
  seam::SetPlan({});
  std::string read;
  for (int i = 0; i < 10000; ++i) read += static_cast<char>(reader.ReadByte());
  EXPECT_EQ(read, bytes);
  EXPECT_LE(seam::CallCount(), 4);  // 4096 + 4096 + 1808 + the end
  EXPECT_EQ(ErrorOf([&] { reader.ReadByte(); }), 100);

  seam::SetPlan({});
  reader.Seek(9000);  // inside the buffer: no call
  EXPECT_EQ(seam::CallCount(), 0);
  EXPECT_EQ(reader.Position(), 9000);
  EXPECT_EQ(reader.ReadByte(), static_cast<uint8_t>(bytes[9000]));
  reader.Seek(10);
  char some[3];
  reader.ReadExact(some, 3);
  EXPECT_EQ(std::string(some, 3), bytes.substr(10, 3));
  EXPECT_EQ(reader.Position(), 13);
}

// Reading in place through a buffer the caller lends: a view that must grow
// keeps its unread bytes and its position, and the end of the file, once
// met, is not asked again until a seek.
TEST_F(DosFileTest, BufferedReaderPeeksInPlace) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>('a' + i % 23);
  tree_.WriteFile("BBS/BIG.DAT", bytes);
  DosFile file = DosFile::Open("big.dat", OpenMode::kRead);
  std::vector<char> storage(4096);
  BufferedReader reader(file, storage);
  EXPECT_EQ(reader.Peek(10), bytes.substr(0, 4096));
  EXPECT_EQ(static_cast<const void*>(reader.Peek(10).data()), static_cast<const void*>(storage.data()));
  reader.Skip(4090);
  EXPECT_EQ(reader.Peek(4), bytes.substr(4090, 6));  // enough in view: no read
  EXPECT_EQ(reader.Peek(10), bytes.substr(4090, 4096));
  EXPECT_EQ(reader.Position(), 4090);
  reader.Skip(4000);
  char next[3];
  reader.ReadExact(next, 3);
  EXPECT_EQ(std::string(next, 3), bytes.substr(8090, 3));
  EXPECT_EQ(reader.Peek(4096), bytes.substr(8093));  // the file ends first
  seam::SetPlan({});
  EXPECT_EQ(reader.Peek(4096), bytes.substr(8093));
  EXPECT_EQ(seam::CallCount(), 0);
  reader.Seek(100);
  EXPECT_EQ(reader.Peek(1), bytes.substr(100, 4096));
  EXPECT_EQ(reader.Position(), 100);
}

TEST_F(DosFileTest, BufferedWriterMakesOneWritePerBuffer) {
  DosFile file = DosFile::Create("big.dat");
  file.Write("head");
  BufferedWriter writer(file, 4096);
  seam::SetPlan({});
  std::string bytes;
  for (int i = 0; i < 10000; ++i) {
    bytes += static_cast<char>('a' + i % 26);
    writer.WriteByte(static_cast<uint8_t>(bytes.back()));
  }
  EXPECT_EQ(writer.Position(), 10004);
  writer.Flush();
  EXPECT_EQ(seam::CallCount(), 3);
  std::string large(9000, 'z');
  writer.Write(large.data(), large.size());  // larger than the buffer: straight through
  writer.Flush();
  file.Close();
  EXPECT_EQ(tree_.ReadFile("BBS/big.dat"), "head" + bytes + large);
}

TEST_F(DosFileTest, ReplacementKeepsModeAndTakesTheOldFilesHostName) {
  tree_.WriteFile("BBS/status.dat", "old");
  tree_.SetMode("BBS/status.dat", 0640);
  ReplacementFile replacement("STATUS.DAT");
  EXPECT_EQ(replacement.file().dos_name(), "C:\\BBS\\STATUS.$$$");
  replacement.file().Write("new");
  replacement.Commit();
  EXPECT_EQ(tree_.Listing("BBS"), "GFILES LOCKED.DAT status.dat");
  EXPECT_EQ(tree_.ReadFile("BBS/status.dat"), "new");
  EXPECT_EQ(tree_.Mode("BBS/status.dat"), 0640u);
}

TEST_F(DosFileTest, ReplacementOfANewFileSpellsItAsGiven) {
  ReplacementFile replacement("gfiles\\zlog.dat");
  tree_.Enter("");  // the commit does not depend on the current directory
  replacement.file().Write("day");
  replacement.Commit();
  EXPECT_EQ(tree_.Listing("BBS/GFILES"), "USER.LST zlog.dat");
  EXPECT_EQ(tree_.ReadFile("BBS/GFILES/zlog.dat"), "day");
}

TEST_F(DosFileTest, ReplacementKeepsTheOwnerWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  tree_.WriteFile("BBS/status.dat", "old");
  ASSERT_EQ(::chown(tree_.Host("BBS/status.dat").c_str(), 1234, 2345), 0);
  ReplacementFile replacement("status.dat");
  replacement.file().Write("new");
  replacement.Commit();
  struct stat status {};
  ::stat(tree_.Host("BBS/status.dat").c_str(), &status);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 2345u);
}

TEST_F(DosFileTest, AdoptModeAndOwnerCopiesThemFromTheModel) {
  tree_.WriteFile("BBS/BOARD1.BRD", "old");
  tree_.SetMode("BBS/BOARD1.BRD", 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(tree_.Host("BBS/BOARD1.BRD").c_str(), 1234, 2345), 0);
  }
  DosFile work = DosFile::Create("board1.pk1");
  AdoptModeAndOwner(work, "board1.brd");
  work.Close();
  EXPECT_EQ(tree_.Mode("BBS/board1.pk1"), 0640u);
  if (root) {
    struct stat status {};
    ::stat(tree_.Host("BBS/board1.pk1").c_str(), &status);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 2345u);
  }
  std::string place;
  EXPECT_EQ(ErrorOf([&] { AdoptModeAndOwner(work, "board1.brd"); }), 103);
  DosFile other = DosFile::Create("other.dat");
  EXPECT_EQ(ErrorOf([&] { AdoptModeAndOwner(other, "none.brd"); }, &place), 2);
  EXPECT_EQ(place, "attributes C:\\BBS\\NONE.BRD");
}

TEST_F(DosFileTest, UncommittedReplacementLeavesNoTemporaryFile) {
  tree_.WriteFile("BBS/status.dat", "old");
  {
    ReplacementFile replacement("status.dat");
    replacement.file().Write("half");
  }
  EXPECT_EQ(tree_.Listing("BBS"), "GFILES LOCKED.DAT status.dat");
  EXPECT_EQ(tree_.ReadFile("BBS/status.dat"), "old");
}

// Fails each host call of a whole replacement in turn: the target holds the
// old bytes or the new ones, whole, and no temporary file is left behind.
TEST_F(DosFileTest, ReplacementFailingAtAnyCallLeavesOldOrNewFile) {
  bool saw_rename_failure = false;
  bool committed = false;
  for (long n = 1; !committed; ++n) {
    ASSERT_LT(n, 200);
    tree_.WriteFile("BBS/status.dat", "old bytes");
    tree_.SetMode("BBS/status.dat", 0600);
    std::string place;
    seam::SetPlan({.fail_at = n, .error_number = EIO});
    int code = ErrorOf(
        [] {
          ReplacementFile replacement("C:\\BBS\\STATUS.DAT");
          replacement.file().Write("new bytes, longer");
          replacement.Commit();
        },
        &place);
    bool failed = seam::CallCount() >= n;
    seam::Reset();
    std::string content = tree_.ReadFile("BBS/status.dat");
    SCOPED_TRACE("call " + std::to_string(n) + ": " + place);
    EXPECT_TRUE(content == "old bytes" || content == "new bytes, longer") << content;
    EXPECT_EQ(tree_.Listing("BBS"), "GFILES LOCKED.DAT status.dat");
    if (code != 0) {
      EXPECT_EQ(code, 5);
      if (place.rfind("rename", 0) == 0 && content == "old bytes") saw_rename_failure = true;
    }
    if (!failed) {
      committed = true;
      EXPECT_EQ(content, "new bytes, longer");
      EXPECT_EQ(tree_.Mode("BBS/status.dat"), 0600u);
    }
  }
  EXPECT_TRUE(saw_rename_failure);
}

// Whatever was planted under one of our own names, the file made there is a
// new one of ours, and nothing outside the drive is written through it.
TEST_F(DosFileTest, OurOwnNamesAreCreatedFreshWhateverStandsThere) {
  const std::string outside = tree_.root() + ".outside";
  auto outside_bytes = [&] {
    std::ifstream in(outside);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& host)> plant;
    int code;  // 0: created
  } cases[] = {
      {"nothing", [](const std::string&) {}, 0},
      {"a stale file", [](const std::string& host) { std::ofstream(host) << "stale"; }, 0},
      {"a link out of the drive", [&](const std::string& host) { std::filesystem::create_symlink(outside, host); }, 0},
      {"a dangling link", [&](const std::string& host) { std::filesystem::create_symlink(outside + ".none", host); }, 0},
      {"a hard link", [&](const std::string& host) { std::filesystem::create_hard_link(outside, host); }, 0},
      {"a pipe", [](const std::string& host) { ::mkfifo(host.c_str(), 0666); }, 0},
      {"a read-only file", [](const std::string& host) { std::ofstream(host) << "kept"; ::chmod(host.c_str(), 0444); }, 5},
      {"a directory", [](const std::string& host) { std::filesystem::create_directory(host); }, 5},
  };
  // The name is created as a file of its own, or as a further name of one.
  const std::function<void()> ways[] = {
      [] {
        DosFile work = DosFile::CreateFresh("Base.Pk1");
        work.Write("new");
        work.Close();
      },
      [] {
        DosFile first = DosFile::CreateFresh("FIRST.PKR");
        first.Write("new");
        EXPECT_TRUE(first.AddFreshName("Base.Pk1"));
        first.Close();
      },
  };
  for (const Case& c : cases) for (size_t way = 0; way < std::size(ways); ++way) {
    SCOPED_TRACE(std::string(c.what) + (way == 0 ? ", created" : ", named"));
    std::ofstream(outside) << "outside";
    const std::string host = tree_.Host("BBS/Base.Pk1");
    c.plant(host);
    ForgetHostNames();
    std::string place;
    int code = ErrorOf(ways[way], &place);
    EXPECT_EQ(code, c.code) << place;
    EXPECT_EQ(outside_bytes(), "outside");
    struct stat status {};
    ASSERT_EQ(::lstat(host.c_str(), &status), 0);
    if (c.code == 0) {
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(tree_.ReadFile("BBS/Base.Pk1"), "new");
    } else {
      EXPECT_EQ(place, "create C:\\BBS\\BASE.PK1");
      EXPECT_FALSE(S_ISLNK(status.st_mode));
    }
    ::chmod(host.c_str(), 0644);
    std::filesystem::remove_all(host);
    std::filesystem::remove(outside);
    std::filesystem::remove(tree_.Host("BBS/FIRST.PKR"));
  }
}

// A further name is the very file: either name may go and leave the other.
// Where the host makes no link, nothing stands under the name afterwards and
// the name can still be created as a file of its own.
TEST_F(DosFileTest, AFurtherNameIsTheSameFileUntilOneGoes) {
  DosFile first = DosFile::CreateFresh("ONE.PKR");
  ASSERT_TRUE(first.AddFreshName("TWO.PKR"));
  first.Write("both");
  first.Close();
  struct stat one {}, two {};
  ASSERT_EQ(::stat(tree_.Host("BBS/ONE.PKR").c_str(), &one), 0);
  ASSERT_EQ(::stat(tree_.Host("BBS/TWO.PKR").c_str(), &two), 0);
  EXPECT_EQ(one.st_ino, two.st_ino);
  EraseOwnEntry("ONE.PKR");
  EXPECT_FALSE(EntryPresent("ONE.PKR"));
  EXPECT_EQ(tree_.ReadFile("BBS/TWO.PKR"), "both");

  DosFile again = DosFile::CreateFresh("ONE.PKR");
  for (int error_number : {EPERM, EMLINK}) {
    SCOPED_TRACE(error_number);
    seam::SetPlan({});
    seam::detail::RecordCallNames();
    again.AddFreshName("THREE.PKR");
    const std::vector<long> links = seam::detail::CallsNamed("link");
    ASSERT_EQ(links.size(), 1u);
    EraseOwnEntry("THREE.PKR");
    seam::SetPlan({.fail_at = links.front(), .error_number = error_number});
    EXPECT_FALSE(again.AddFreshName("THREE.PKR"));
    seam::Reset();
    EXPECT_FALSE(EntryPresent("THREE.PKR"));
    EXPECT_FALSE(std::filesystem::exists(tree_.Host("BBS/THREE.PKR")));
    DosFile::CreateFresh("THREE.PKR").Close();
    EXPECT_TRUE(EntryPresent("THREE.PKR"));
    EraseOwnEntry("THREE.PKR");
  }
  again.Close();
  EXPECT_EQ(ErrorOf([&] { again.AddFreshName("FOUR.PKR"); }), kFileNotOpen);
}

// A board's name that holds no file: every way of opening it is access
// denied at once, and nothing waits. The test holds both ends of the pipe, so
// that an open that does not refuse it returns instead of hanging.
TEST_F(DosFileTest, ANamedPipeOrADeviceUnderABoardNameIsAccessDeniedAndNeverAWait) {
  struct Entry {
    const char* what;
    std::function<bool(const std::string& host)> make;  // false: cannot be made here
  } entries[] = {
      {"a named pipe", [](const std::string& host) { return ::mkfifo(host.c_str(), 0666) == 0; }},
      // The null device's numbers; only root may make a device node.
      {"a device", [](const std::string& host) { return ::mknod(host.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
  };
  struct Way {
    const char* what;
    std::function<void()> open;
    const char* place;
  } ways[] = {
      {"read", [] { DosFile::Open("gfiles\\zlog.dat", OpenMode::kRead); }, "open C:\\BBS\\GFILES\\ZLOG.DAT"},
      {"read and write", [] { DosFile::Open("gfiles\\zlog.dat", OpenMode::kReadWrite); },
       "open C:\\BBS\\GFILES\\ZLOG.DAT"},
      {"append", [] { DosFile::OpenAppend("gfiles\\zlog.dat"); }, "append C:\\BBS\\GFILES\\ZLOG.DAT"},
      {"create", [] { DosFile::Create("gfiles\\zlog.dat"); }, "create C:\\BBS\\GFILES\\ZLOG.DAT"},
      {"replace", [] { ReplacementFile("gfiles\\zlog.dat"); }, "create C:\\BBS\\GFILES\\ZLOG.DAT"},
      {"erase", [] { EraseFile("gfiles\\zlog.dat"); }, "erase C:\\BBS\\GFILES\\ZLOG.DAT"},
  };
  const std::string host = tree_.Host("BBS/GFILES/ZLOG.DAT");
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.what);
    if (!entry.make(host)) {
      EXPECT_NE(::geteuid(), 0u) << "root makes " << entry.what;
      continue;
    }
    const int both_ends = ::open(host.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(both_ends, 0);
    for (const Way& way : ways) {
      SCOPED_TRACE(way.what);
      ForgetHostNames();
      std::string place;
      EXPECT_EQ(ErrorOf(way.open, &place), 5);
      EXPECT_EQ(place, way.place);
    }
    ::close(both_ends);
    struct stat status {};
    ASSERT_EQ(::lstat(host.c_str(), &status), 0);
    EXPECT_FALSE(S_ISREG(status.st_mode)) << "replaced";
    ::unlink(host.c_str());
  }
}

TEST_F(DosFileTest, AReplacementNeverWritesThroughALinkUnderItsTemporaryName) {
  const std::string outside = tree_.root() + ".outside";
  std::ofstream(outside) << "outside";
  tree_.WriteFile("BBS/status.dat", "old");
  std::filesystem::create_symlink(outside, tree_.Host("BBS/STATUS.$$$"));
  ForgetHostNames();
  ReplacementFile replacement("status.dat");
  replacement.file().Write("new");
  replacement.Commit();
  EXPECT_EQ(tree_.ReadFile("BBS/status.dat"), "new");
  EXPECT_EQ(tree_.Listing("BBS"), "GFILES LOCKED.DAT status.dat");
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  std::filesystem::remove(outside);
}

}  // namespace
}  // namespace qp
