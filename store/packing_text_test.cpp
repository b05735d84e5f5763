// The text of a message moves in runs when no multitasker is present and
// line by line when one is; both must give the same bytes, the same length
// and the same error, whatever the lines hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/multitasker.h"
#include "platform/doserror.h"
#include "platform/drives.h"
#include "store/packing.h"
#include "tests/support/scratchtree.h"

namespace qs {
namespace {

class PresentMultitasker : public qc::MultitaskerBackend {
 public:
  bool PresenceCheck() override { return true; }
  void BeginRegion() override {}
  void EndRegion() override {}
};

std::string Line(size_t length, char c) { return std::string("\xFF", 1) + static_cast<char>(length) + std::string(length, c); }

struct Outcome {
  int64_t copied = -1;
  std::string written;
  std::string error;  // "Runtime error N at PLACE", empty when none
  bool operator==(const Outcome&) const = default;
};

class TextTransferTest : public ::testing::Test {
 protected:
  void TearDown() override { qc::SetMultitaskerBackend(nullptr); }

  // Transfers the text that starts `offset` bytes into `stored`, as the
  // packer does after reading a header there.
  Outcome Transfer(const std::string& stored, int64_t offset, int32_t text_length, bool multitasker) {
    PresentMultitasker present;
    qc::SetMultitaskerBackend(multitasker ? &present : nullptr);
    qc::DetectMultitasker();
    tree_.WriteFile("X.BRD", stored);
    Outcome outcome;
    {
      qp::DosFile in_file = qp::DosFile::Open("C:\\X.BRD", qp::OpenMode::kRead);
      qp::DosFile out_file = qp::DosFile::Create("C:\\X.OUT");
      qp::BufferedReader in(in_file, 4096);
      qp::BufferedWriter out(out_file, 4096);
      try {
        in.Seek(offset);
        outcome.copied = TransferText(in, &out, text_length);
        out.Flush();
      } catch (const qp::DosError& error) {
        outcome.error = error.what();
      }
    }
    if (outcome.error.empty()) outcome.written = tree_.ReadFile("X.OUT");
    qc::SetMultitaskerBackend(nullptr);
    return outcome;
  }

  qt::ScratchTree tree_;
};

TEST_F(TextTransferTest, RunsGiveTheBytesOfTheLineByLineCopy) {
  std::string many;  // far more than one read window, with a line across every boundary
  for (int i = 0; many.size() < 100000; ++i) many += Line(static_cast<size_t>(i * 37 % 256), static_cast<char>('a' + i % 26));
  const int32_t many_length = static_cast<int32_t>(many.size());
  struct Case {
    const char* name;
    std::string stored;
    int32_t text_length;
  };
  const std::vector<Case> cases = {
      {"well-formed", Line(3, 'a') + Line(0, 'b') + Line(255, 'c') + "tail", 3 + 2 + 2 + 255 + 2},
      {"zero length still takes one line", Line(4, 'a') + Line(1, 'b'), 0},
      {"a length that ends inside a line takes it whole", Line(10, 'a') + Line(10, 'b') + Line(10, 'c'), 13},
      {"a line without its mark repeats this message's characters",
       Line(6, 'a') + Line(2, 'b') + std::string("\x05", 1) + Line(1, 'c') + std::string("\x09", 1), 33},
      {"a first line without its mark is zero bytes", std::string("\x07", 1) + Line(2, 'x'), 12},
      {"text beyond several windows", many + "next header", many_length},
      {"a length past the end of the file", many, many_length + 5},
      {"a line cut short by the end of the file", Line(3, 'a') + std::string("\xFF\x09" "abc", 5), 20},
      {"a mark at the very end", Line(3, 'a') + std::string("\xFF", 1), 20},
  };
  for (const Case& c : cases) {
    for (int64_t offset : {int64_t{0}, int64_t{4090}}) {
      SCOPED_TRACE(std::string(c.name) + " at offset " + std::to_string(offset));
      const std::string stored = std::string(static_cast<size_t>(offset), 'h') + c.stored;
      Outcome by_line = Transfer(stored, offset, c.text_length, true);
      Outcome runs = Transfer(stored, offset, c.text_length, false);
      EXPECT_EQ(runs.copied, by_line.copied);
      EXPECT_EQ(runs.written, by_line.written);
      EXPECT_EQ(runs.error, by_line.error);
    }
  }
  // The table must hold both kinds of outcome to mean anything.
  EXPECT_EQ(Transfer(Line(3, 'a') + "\xFF", 0, 20, false).error, "Runtime error 100 at read C:\\X.BRD");
  EXPECT_EQ(Transfer(std::string("\x05", 1) + Line(3, 'a'), 0, 3, false).written, Line(5, '\0'));
}

}  // namespace
}  // namespace qs
