// zmsetprinter print on papers smaller than the memo's margins: every line
// still reaches the paper, in order, and a paper too small for one line is
// an error that leaves no job behind.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pdf_words.h"
#include "tests/tools/tool_machine.h"

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The built-in printers (the label printer and the colour MFP, which takes
// user forms), with a spool of their own.
class SmallPaper : public testing::Test {
 protected:
  SmallPaper() : machine_("{}") {}
  tooltest::Result run(const std::string& Args) const {
    return machine_.shell(machine_.env() + " PRINTSYS_PRINTERS= " + ZM_TOOL + " " + Args);
  }
  // Saves settings.zps with Save's KEY=VALUE words, and prints memo.txt with them.
  tooltest::Result print(const std::string& Save, const std::string& Memo,
                         const std::string& Extra = "") const {
    std::ofstream(machine_.path("memo.txt")) << Memo;
    const tooltest::Result saved = run("save settings.zps " + Save);
    EXPECT_EQ(saved.status, 0) << saved.err;
    return run("print memo.txt --settings settings.zps " + Extra);
  }
  std::vector<std::string> pdfs() const { return testsupport::PdfFiles(machine_.path("spool")); }
  tooltest::Machine machine_;
};

std::string memoOf(int Lines) {
  std::string memo;
  for (int i = 1; i <= Lines; ++i) memo += "line " + std::to_string(i) + "\n";
  return memo;
}

struct PaperCase {
  const char* name;
  const char* form;  // "NAME WIDTH HEIGHT" in tenths of a mm, added first; "" none
  const char* save;  // the settings' printer and KEY=VALUE words
  double widthMm, heightMm;
};
void PrintTo(const PaperCase& c, std::ostream* os) { *os << c.name; }

class SmallPapers : public SmallPaper, public testing::WithParamInterface<PaperCase> {};

// Every word of fifty short lines is printed, in the file's order, inside
// the paper, none drawn over another; the margins shrank to make room, and
// the tool says so. No page is wasted: pages number at most the lines.
TEST_P(SmallPapers, EveryLineInOrderInsideThePaper) {
  const PaperCase& c = GetParam();
  if (*c.form) {
    const auto added = run(std::string("form add ") + c.form + " --printer 'Office Color MFP'");
    ASSERT_EQ(added.status, 0) << added.err;
  }
  const auto r = print(c.save, memoOf(50));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("do not fit the paper"), std::string::npos) << r.err;
  const auto files = pdfs();
  ASSERT_EQ(files.size(), 1u);
  const auto pdf = testsupport::ReadPdf(files[0]);
  ASSERT_FALSE(pdf.pages.empty());
  EXPECT_LE(pdf.pages.size(), 50u);
  std::vector<std::string> words;
  for (const auto& page : pdf.pages) {
    EXPECT_NEAR(page.width, c.widthMm * kPointsPerMm, 1.0);
    EXPECT_NEAR(page.height, c.heightMm * kPointsPerMm, 1.0);
    EXPECT_FALSE(page.words.empty()) << "an empty page";
    for (const auto& line : testsupport::Lines(page))
      for (const auto& w : line) words.push_back(w.text);
    for (std::size_t i = 0; i < page.words.size(); ++i) {
      const auto& w = page.words[i];
      EXPECT_GE(w.xMin, 0) << w.text;
      EXPECT_GE(w.yMin, 0) << w.text;
      EXPECT_LE(w.xMax, page.width) << w.text;
      EXPECT_LE(w.yMax, page.height) << w.text;
      for (std::size_t j = i + 1; j < page.words.size(); ++j) {
        const auto& o = page.words[j];
        const bool apart = w.xMax <= o.xMin + 0.5 || o.xMax <= w.xMin + 0.5 ||
                           w.yMax <= o.yMin + 0.5 || o.yMax <= w.yMin + 0.5;
        EXPECT_TRUE(apart) << "'" << w.text << "' drawn over '" << o.text << "'";
      }
    }
  }
  std::vector<std::string> want;
  for (int i = 1; i <= 50; ++i) {
    want.push_back("line");
    want.push_back(std::to_string(i));
  }
  EXPECT_EQ(words, want);
}

INSTANTIATE_TEST_SUITE_P(
    Papers, SmallPapers,
    testing::Values(PaperCase{"Label62x29", "", "--printer 'Label Printer' paper=300", 62, 29},
                    PaperCase{"Label62x29Landscape", "",
                              "--printer 'Label Printer' paper=300 orientation=landscape", 29, 62},
                    PaperCase{"BusinessCard", "Card 850 540",
                              "--printer 'Office Color MFP' papername=Card", 85, 54},
                    PaperCase{"Narrow40mm", "Narrow 400 1500",
                              "--printer 'Office Color MFP' papername=Narrow", 40, 150}),
    [](const auto& info) { return std::string(info.param.name); });

// A paper that cannot hold one line even without margins is refused: exit
// 1, the paper's size and the margins named, no PDF and no ticket left.
TEST_F(SmallPaper, TooSmallForOneLineIsAnError) {
  ASSERT_EQ(run("form add Tiny 100 50 --printer 'Office Color MFP'").status, 0);
  const auto r = print("--printer 'Office Color MFP' papername=Tiny", "one line\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("10.0 × 5.0 mm"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("20, 30, 20 and 25 mm"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  std::error_code ec;
  EXPECT_TRUE(!std::filesystem::exists(machine_.path("spool"), ec) ||
              std::filesystem::is_empty(machine_.path("spool")));
}

// --margins and --font-size are what the page gets: on the label, margins
// of 3 mm leave room for 8 point type without shrinking, the text starts 3
// mm in from the paper's edges, and more lines go on a page.
TEST_F(SmallPaper, MarginsAndFontSizeAsGiven) {
  const auto r =
      print("--printer 'Label Printer' paper=300", memoOf(6), "--margins 3,3,3,3 --font-size 8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("do not fit"), std::string::npos) << r.err;
  const auto pdf = testsupport::ReadPdf(pdfs().at(0));
  ASSERT_GE(pdf.pages.size(), 1u);
  const auto lines = testsupport::Lines(pdf.pages[0]);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_NEAR(lines[0].front().xMin, 3 * kPointsPerMm, 1.0);
  EXPECT_NEAR(lines[0].front().yMin, 3 * kPointsPerMm, 1.0);
  EXPECT_NEAR(lines[0].front().yMax - lines[0].front().yMin, 8.0, 1.0);
}

struct BadOption {
  const char* args;
  const char* said;
};

// Margins and sizes that cannot be used are usage errors; nothing is printed.
TEST_F(SmallPaper, UnusableLayoutIsAUsageError) {
  for (const BadOption& b : {BadOption{"--margins 1,2,3", "four millimetre values"},
                             BadOption{"--margins 1,2,3,4,5", "four millimetre values"},
                             BadOption{"--margins 1,-2,3,4", "'-2' is not a number"},
                             BadOption{"--margins 1,2,x,4", "'x' is not a number"},
                             BadOption{"--margins 1,2,3,4000", "from 0 to 1000"},
                             BadOption{"--font-size 0", "whole number of points"},
                             BadOption{"--font-size 12.5", "whole number of points"}}) {
    SCOPED_TRACE(b.args);
    const auto r = print("--printer 'Label Printer'", "text\n", b.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(b.said), std::string::npos) << r.err;
  }
  EXPECT_TRUE(pdfs().empty());
}

}  // namespace
