#include "check/render.h"

#include <gtest/gtest.h>

namespace qk {
namespace {

Report TwoItems() {
  Report report;
  report.home = "C:\\BBS";
  Item fine;
  fine.name = "C:\\BBS\\STATUS.DAT";
  fine.summary = "system record";
  Item broken;
  broken.name = "Board #1 GEN";
  broken.summary = "3 messages";
  broken.Fact("base_name", "GEN");
  broken.Fact("pack_keeps", 2);
  // A board's names are CP437 and may hold quotes and control bytes.
  broken.Problem("C:\\MSGS\\GEN.MIX", 28, std::string("name \"A\x01\x8e\""));
  broken.Problem("C:\\MSGS\\GEN.BRD", -1, "missing");
  report.items = {fine, broken};
  return report;
}

TEST(RenderTest, TextPutsProblemsFirstWithFileAndOffset) {
  std::string text = RenderText(TwoItems(), false);
  EXPECT_EQ(text,
            "quarnell-check: C:\\BBS\n"
            "PROBLEM C:\\MSGS\\GEN.MIX at offset 28: name \"A\u263a\u00c4\"\n"
            "PROBLEM C:\\MSGS\\GEN.BRD: missing\n"
            "PROBLEM Board #1 GEN: 3 messages\n"
            "ok      C:\\BBS\\STATUS.DAT: system record\n"
            "2 problems found\n");
  EXPECT_NE(RenderText(TwoItems(), true).find("\x1b[1;31mPROBLEM\x1b[0m"), std::string::npos);
}

TEST(RenderTest, JsonEscapesWhatJsonReserves) {
  std::string json = RenderJson(TwoItems());
  EXPECT_NE(json.find("{\"file\": \"C:\\\\MSGS\\\\GEN.MIX\", \"offset\": 28, \"problem\": \"name \\\"A\u263a\u00c4\\\"\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"offset\": null"), std::string::npos);
  EXPECT_NE(json.find("\"facts\": {\"base_name\": \"GEN\", \"pack_keeps\": 2}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"healthy\": false, \"problems\": 2"), std::string::npos);
}

TEST(RenderTest, FindingsBeyondTheCapAreCounted) {
  Report report;
  Item item;
  item.name = "Board #1 GEN";
  for (int i = 0; i < 250; ++i) item.Problem("C:\\MSGS\\GEN.MIX", i * 26, "bad");
  report.items = {item};
  EXPECT_EQ(report.ProblemCount(), 250u);
  EXPECT_EQ(report.items[0].findings.size(), Item::kFindingsKept);
  EXPECT_NE(RenderText(report, false).find("Board #1 GEN: 230 more problems"), std::string::npos);
}

}  // namespace
}  // namespace qk
