// zmsetprinter print with hostile text files: everything in the file reaches
// the page, lines of any length wrap, and a failed print says what failed.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"
#include "tests/tools/tool_machine.h"

namespace {

struct ToolRun {
  int status;
  std::string out;  // stdout and stderr
};

class PrintCommand : public testing::Test {
 protected:
  PrintCommand()
      : machine(testsupport::Description(
            "P", {testsupport::PrinterJson("P", R"("resolution": [600, 600])")})),
        dir(machine.dir) {}
  // Runs `Prefix zmsetprinter print in.txt` over the printer P, the spool in
  // Spool (the fixture's own when empty), with in.txt holding Bytes.
  ToolRun print(const std::string& Bytes, const std::string& Prefix = "",
                const std::string& Spool = "") const {
    std::ofstream(dir + "/in.txt", std::ios::binary) << Bytes;
    const tooltest::Result r = machine.shell(
        Prefix + " " + machine.env() + " PRINTSYS_SPOOL_DIR='" + (Spool.empty() ? spool() : Spool) +
        "' " + ZM_TOOL + " print '" + dir + "/in.txt' 2>&1");
    return {r.status, r.out};
  }
  // The one PDF a successful print left in the spool.
  std::string printed(const ToolRun& r) const {
    EXPECT_EQ(r.status, 0) << r.out;
    auto files = testsupport::PdfFiles(spool());
    EXPECT_EQ(files.size(), 1u) << r.out;
    return files.empty() ? std::string() : files[0];
  }
  std::string spool() const { return dir + "/spool"; }
  tooltest::Machine machine;
  std::string dir;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

struct TextCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;  // the printed lines, every page in order
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> numbered(const std::string& Head, int From, int To) {
  std::vector<std::string> out;
  for (int i = From; i <= To; ++i) out.push_back(Head + std::to_string(i));
  return out;
}

std::vector<TextCase> textCases() {
  std::vector<TextCase> cases;
  // One noncharacter once left the rest of the job blank.
  TextCase nonchar{"NoncharacterThenManyLines",
                   "before\nbad \xef\xbf\xbe tail\nafter\n",
                   {"before", "bad " + kReplacement + " tail", "after"}};
  for (const auto& l : numbered("line ", 1, 100)) {
    nonchar.input += l + "\n";
    nonchar.lines.push_back(l);
  }
  cases.push_back(nonchar);
  cases.push_back({"NulInsideALine",
                   std::string("abc\0def ghi\nsecond\n", 19),
                   {"abc" + kReplacement + "def ghi", "second"}});
  // Every noncharacter kind, controls and the separators pango would break at.
  cases.push_back({"OtherNoncharactersControlsAndSeparators",
                   "a\xef\xb7\x90"
                   "b\xf4\x8f\xbf\xbf"
                   "c\x0b"
                   "d\x0c"
                   "e\x1b"
                   "f\x7f"
                   "g\xe2\x80\xa8"
                   "h\xe2\x80\xa9"
                   "i\xc2\x85"
                   "j end\n",
                   {"a" + kReplacement + "b" + kReplacement + "c" + kReplacement + "d" +
                    kReplacement + "e" + kReplacement + "f" + kReplacement + "g" + kReplacement +
                    "h" + kReplacement + "i" + kReplacement + "j end"}});
  cases.push_back({"SurrogatesAndCombiningMarks",
                   "😀 e\xcc\x81 か\xe3\x82\x99 end\n",
                   {"😀 e\xcc\x81 か\xe3\x82\x99 end"}});
  return cases;
}

class PrintedText : public PrintCommand, public testing::WithParamInterface<TextCase> {};

// Every character of the file reaches the page, in its line, in order: what
// cannot be shown as itself is shown as the replacement character, and no
// character ends its line or the job early.
TEST_P(PrintedText, EveryCharacterReachesThePage) {
  const std::string pdf = printed(print(GetParam().input));
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(testsupport::AllLines(testsupport::ReadPdf(pdf)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Hostile, PrintedText, testing::ValuesIn(textCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The characters of a text, white space left out.
std::string ink(const std::string& Text) {
  std::string out;
  for (char c : Text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f') out.push_back(c);
  return out;
}

struct LongCase {
  const char* name;
  std::string line;
  int minPages;
  std::vector<std::string> words;  // when given, the only words printed
};
void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class LongLine : public PrintCommand, public testing::WithParamInterface<LongCase> {};

// A line of any length is wrapped across as many lines and pages as it needs:
// every character is printed, in order, no printed line reaches past the
// right margin (170 mm of text between margins of 20 mm on A4), and words
// stay whole.
TEST_P(LongLine, WrapsAcrossLinesAndPages) {
  const LongCase& c = GetParam();
  const std::string pdf = printed(print(c.line + "\nlast\n"));
  ASSERT_FALSE(pdf.empty());
  const std::string printedInk = ink(testsupport::PlainText(pdf)), wanted = ink(c.line) + "last";
  EXPECT_TRUE(printedInk == wanted)
      << printedInk.size() << " characters printed of " << wanted.size()
      << "; first ones: " << printedInk.substr(0, 60);
  auto read = testsupport::ReadPdf(pdf);
  EXPECT_GE(static_cast<int>(read.pages.size()), c.minPages);
  const double right = (210 - 20) * 72 / 25.4;
  int outside = 0, foreign = 0;
  for (const auto& page : read.pages)
    for (const auto& w : page.words) {
      if (w.xMax > right + 1.0) ++outside;
      if (!c.words.empty() && std::find(c.words.begin(), c.words.end(), w.text) == c.words.end())
        ++foreign;
    }
  EXPECT_EQ(outside, 0) << "words reaching past the right margin";
  EXPECT_EQ(foreign, 0) << "words cut apart";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongLine,
    testing::Values(LongCase{"ThreeHundredThousandLetters", std::string(300000, 'A'), 100, {}},
                    LongCase{"QuarterMegabyteOfWords",
                             repeat("printer 印刷設定 words ", 10000),
                             80,
                             {"printer", "印刷設定", "words", "last"}},
                    // Each tab that does not fit ends a line: about a hundred pages of them.
                    LongCase{
                        "HundredThousandTabsThenALetter", std::string(100000, '\t') + "A", 50, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tab moves to the next stop, one every eight spaces' width from the
// line's left edge, whatever comes before it on the line.
TEST_F(PrintCommand, TabsStopEveryEightSpaces) {
  const std::string pdf = printed(print("        X\n\tX\nab\tX\n\t\tX\n"));
  ASSERT_FALSE(pdf.empty());
  auto read = testsupport::ReadPdf(pdf);
  ASSERT_EQ(read.pages.size(), 1u);
  auto lines = testsupport::Lines(read.pages[0]);
  ASSERT_EQ(lines.size(), 4u);
  const double left = 20 * 72 / 25.4;
  const double stop = lines[0].back().xMin - left;  // after eight spaces
  EXPECT_GT(stop, 16.0);
  EXPECT_NEAR(lines[1].back().xMin - left, stop, 0.5);
  EXPECT_EQ(lines[2].front().text, "ab");
  EXPECT_NEAR(lines[2].back().xMin - left, stop, 0.5);
  EXPECT_NEAR(lines[3].back().xMin - left, 2 * stop, 0.5);
}

struct FailureCase {
  const char* name;
  std::string prefix;  // shell words before the command
  std::string spool;   // relative to the fixture's folder
  std::vector<std::string> said;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PrintFailure : public PrintCommand, public testing::WithParamInterface<FailureCase> {};

// A failed print exits 1 and says which file was not printed, on which
// printer, and what failed, prefixed as every message of the tool (the demo's
// message box is the demo's); nothing is left in the spool.
TEST_P(PrintFailure, SaysWhatFailed) {
  std::ofstream(dir + "/plain-file") << "not a folder";
  const std::string spoolDir = dir + "/" + GetParam().spool;
  const ToolRun r = print(repeat("enough text to fill pages\n", 3000), GetParam().prefix, spoolDir);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.find("印刷エラー"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("printer 'P'"), std::string::npos) << r.out;
  for (const auto& s : GetParam().said) {
    std::string want = s;
    for (std::size_t at; (at = want.find("DIR")) != std::string::npos;) want.replace(at, 3, dir);
    EXPECT_NE(r.out.find(want), std::string::npos) << "missing: " << want << "\n" << r.out;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(spoolDir, ec)) {
    EXPECT_TRUE(std::filesystem::is_empty(spoolDir)) << spoolDir;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PrintFailure,
    testing::Values(FailureCase{"SpoolFolderIsAFile",
                                "",
                                "plain-file",
                                {"the spool folder 'DIR/plain-file' cannot be created"}},
                    FailureCase{"SpoolFolderUnderAFile",
                                "",
                                "plain-file/spool",
                                {"the spool folder 'DIR/plain-file/spool' cannot be created",
                                 "Not a directory"}},
                    // Writes past a file size limit fail as on a full disk.
                    FailureCase{"SpoolFileCannotBeWritten",
                                "trap '' XFSZ; ulimit -f 8;",
                                "spool",
                                {"the spool file 'DIR/spool/000001-",
                                 "cannot be written: File too large"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
