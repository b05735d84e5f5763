#include "store/msgbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/multitasker.h"
#include "common/recordfile.h"
#include "platform/doserror.h"
#include "platform/drives.h"
#include "tests/support/records.h"
#include "tests/support/scratchtree.h"

namespace qs {
namespace {

class RecordingMultitasker : public qc::MultitaskerBackend {
 public:
  bool PresenceCheck() override { return true; }
  void BeginRegion() override { calls += "("; }
  void EndRegion() override { calls += ")"; }
  std::string calls;
};

// One scratch file on drive C, and a multitasker that records its regions.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qc::SetMultitaskerBackend(&multitasker_);
    qc::DetectMultitasker();
  }
  void TearDown() override { qc::SetMultitaskerBackend(nullptr); }
  void Store(const std::string& bytes) { tree_.WriteFile("X.BRD", bytes); }
  std::string Stored() { return tree_.ReadFile("X.BRD"); }

  qt::ScratchTree tree_;
  RecordingMultitasker multitasker_;
};

TEST_F(TransferTest, LinesAreWrittenAsMarkLengthAndCharacters) {
  {
    qp::DosFile file = qp::DosFile::Create("C:\\X.BRD");
    qp::BufferedWriter out(file);
    TextLine line = qc::ZeroRecord<TextLine>();
    WriteTextLine(out, line);
    line = "Hi there";
    WriteTextLine(out, line);
    out.Flush();
    file.Close();
  }
  EXPECT_EQ(Stored(), std::string("\xFF\x00\xFF\x08Hi there", 12));
  EXPECT_EQ(multitasker_.calls, "()()");
}

TEST_F(TransferTest, ReadingALineWithoutItsMarkTakesOneByteAndKeepsTheCharacters) {
  Store(std::string("\xFF\x03" "abc" "\x02" "\xFF\x00", 8));
  qp::DosFile file = qp::DosFile::Open("C:\\X.BRD", qp::OpenMode::kRead);
  qp::BufferedReader in(file);
  TextLine line = qc::ZeroRecord<TextLine>();
  ReadTextLine(in, line);
  EXPECT_EQ(line.str(), "abc");
  ReadTextLine(in, line);
  EXPECT_EQ(line.str(), "ab");
  EXPECT_EQ(in.Position(), 6);
  ReadTextLine(in, line);
  EXPECT_EQ(line.str(), "");
  EXPECT_EQ(multitasker_.calls, "()()()");
}

TEST_F(TransferTest, HeadersRoundTripAndAShortReadEndsItsRegion) {
  MessageHeader header = qc::ZeroRecord<MessageHeader>();
  header.BlockA[0] = 7;
  header.TextPos.set(333);
  header.TextLength.set(-5);
  header.BlockB[320] = 9;
  {
    qp::DosFile file = qp::DosFile::Create("C:\\X.BRD");
    qp::BufferedWriter out(file);
    WriteHeader(out, header);
    out.Flush();
    file.Close();
  }
  qp::DosFile file = qp::DosFile::Open("C:\\X.BRD", qp::OpenMode::kRead);
  qp::BufferedReader in(file);
  MessageHeader read_back;
  ReadHeader(in, read_back);
  EXPECT_EQ(std::memcmp(&read_back, &header, sizeof header), 0);
  try {
    ReadHeader(in, read_back);
    ADD_FAILURE() << "read past the end";
  } catch (const qp::DosError& error) {
    EXPECT_EQ(error.code(), 100);
  }
  EXPECT_FALSE(qc::InCritical());
  EXPECT_EQ(multitasker_.calls, "()()()");
}

TEST_F(TransferTest, ALineCutShortIsAReadPastTheEnd) {
  for (const std::string& bytes : {std::string(), std::string("\xFF", 1), std::string("\xFF\x05" "ab", 4)}) {
    Store(bytes);
    qp::DosFile file = qp::DosFile::Open("C:\\X.BRD", qp::OpenMode::kRead);
    qp::BufferedReader in(file);
    TextLine line = qc::ZeroRecord<TextLine>();
    try {
      ReadTextLine(in, line);
      ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
    } catch (const qp::DosError& error) {
      EXPECT_EQ(error.code(), 100);
    }
    EXPECT_FALSE(qc::InCritical());
  }
}

// The private mail, then each whole record in the file's order: a base listed
// twice is taken twice, names stay as stored, a cut record at the end is none.
TEST(BasesThePackTakes, PrivateMailFirstThenEveryWholeBoardInOrder) {
  qt::ScratchTree tree;
  tree.MakeDir("GFILES");
  std::string boards;
  const std::pair<const char*, uint16_t> listed[] = {{"GENERAL", 0}, {"general", 40}, {"A.B", 7}};
  for (const auto& [name, limit] : listed) {
    BoardRecord record = qc::ZeroRecord<BoardRecord>();
    record.BaseName = name;
    record.MaxMessages.set(limit);
    boards += qt::BytesOf(record);
  }
  tree.WriteFile("GFILES/boards.dat", boards + std::string(sizeof(BoardRecord) - 1, 'x'));
  const std::vector<ListedBase> bases = BasesThePackTakes("C:\\GFILES\\");
  ASSERT_EQ(bases.size(), 4u);
  EXPECT_EQ(bases[0].base_name, kPrivateMailBase);
  EXPECT_EQ(bases[0].board, 0u);
  EXPECT_EQ(bases[0].max_messages, 0);
  for (uint32_t i = 1; i < 4; ++i) {
    EXPECT_EQ(bases[i].base_name, listed[i - 1].first);
    EXPECT_EQ(bases[i].max_messages, listed[i - 1].second);
    EXPECT_EQ(bases[i].board, i);
  }
  EXPECT_THROW(BasesThePackTakes("C:\\NOWHERE\\"), qp::DosError);
}

}  // namespace
}  // namespace qs
