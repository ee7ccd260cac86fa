// zmsetprinter print on what it is given to read: files, standard input and
// named pipes are printed, folders, devices and oversized input refused, and
// text in any encoding either prints as it was written or says where it is
// not valid.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pdf_words.h"
#include "tests/tools/tool_machine.h"

namespace {

class PrintInput : public testing::Test {
 protected:
  PrintInput() : machine_(testsupport::Description("P", {testsupport::PrinterJson("P")})) {}
  // The one PDF in the spool, or "" (a failure) when there is not exactly one.
  std::string onlyPdf() const {
    const auto files = testsupport::PdfFiles(machine_.path("spool"));
    EXPECT_EQ(files.size(), 1u);
    return files.size() == 1 ? files[0] : std::string();
  }
  bool spoolEmpty() const {
    std::error_code ec;
    return !std::filesystem::exists(machine_.path("spool"), ec) ||
           std::filesystem::is_empty(machine_.path("spool"));
  }
  tooltest::Machine machine_;
};

struct SourceCase {
  const char* name;
  std::string setUp;    // shell commands run first in the machine's folder
  std::string command;  // a shell line; TOOL stands for the tool with its environment
  int status;
  std::string said;  // on stderr
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class Sources : public PrintInput, public testing::WithParamInterface<SourceCase> {};

// Files and streams print their text; what is no text file is refused with a
// message saying what it is, and leaves nothing in the spool. A named pipe
// nobody writes to is refused at once instead of waiting.
TEST_P(Sources, PrintOrRefuse) {
  const SourceCase& c = GetParam();
  if (!c.setUp.empty())
    ASSERT_EQ(machine_.shell("cd '" + machine_.dir + "' && " + c.setUp).status, 0);
  std::string cmd = c.command;
  const std::string env = machine_.env();
  const std::string tool = env.substr(env.find("&& ") + 3) + " " + ZM_TOOL;
  for (std::size_t at; (at = cmd.find("TOOL")) != std::string::npos;) cmd.replace(at, 4, tool);
  // A tool that waited would hang the test: timeout ends it (status 124).
  const auto r = machine_.shell("cd '" + machine_.dir + "' && timeout 20 sh -c \"" + cmd + "\"");
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  if (c.status == 0) {
    const std::string pdf = onlyPdf();
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(testsupport::AllLines(testsupport::ReadPdf(pdf)),
              (std::vector<std::string>{"streamed text", "second line"}));
  } else {
    EXPECT_TRUE(spoolEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Sources,
    testing::Values(
        SourceCase{"StandardInputPipe", "",
                   "printf 'streamed text\\nsecond line\\n' | TOOL print -", 0, ""},
        SourceCase{"StandardInputFile", "printf 'streamed text\\nsecond line\\n' > t.txt",
                   "TOOL print - < t.txt", 0, ""},
        // The shell holds the pipe open for writing before the tool starts
        // (read-write, so opening it does not wait), and writes the second
        // line while the tool reads.
        SourceCase{"NamedPipeWithWriter", "mkfifo fifo",
                   "exec 3<>fifo; printf 'streamed text\\n' >&3; TOOL print fifo 3>&- & "
                   "sleep 1; printf 'second line\\n' >&3; exec 3>&-; wait \\$!",
                   0, ""},
        SourceCase{"NamedPipeWithoutWriter", "mkfifo fifo", "TOOL print fifo", 1,
                   "\"fifo\" is a named pipe nobody is writing to"},
        SourceCase{"Folder", "mkdir folder", "TOOL print folder", 1,
                   "\"folder\" is a folder, not a text file"},
        SourceCase{"FolderOnStandardInput", "mkdir folder", "TOOL print - < folder", 1,
                   "standard input is a folder"},
        SourceCase{"Device", "", "TOOL print /dev/zero", 1,
                   "\"/dev/zero\" is a device, not a text file"},
        SourceCase{"Missing", "", "TOOL print missing.txt", 1,
                   "Cannot open file \"missing.txt\". No such file or directory"},
        // A sparse file: refused by its size before a byte is read.
        SourceCase{"FileOverTheCap", "truncate -s 129M big.txt", "TOOL print big.txt", 1,
                   "file \"big.txt\" holds more than 128 MiB"},
        SourceCase{"StreamOverTheCap", "", "head -c 130M /dev/zero | TOOL print -", 1,
                   "standard input holds more than 128 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodingCase {
  const char* name;
  std::string bytes;
  std::string encoding;            // --encoding NAME; "" for none
  std::vector<std::string> lines;  // as printed
  std::string warning;             // what stderr says; "" when nothing
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class Encodings : public PrintInput, public testing::WithParamInterface<EncodingCase> {};

const std::string kBad = "\xef\xbf\xbd";  // U+FFFD as printed

// The text prints as it was written when its encoding is known or valid
// UTF-8 or code page 932 throughout; otherwise as UTF-8 with U+FFFD where it
// is not, and stderr names the first invalid byte.
TEST_P(Encodings, DecodeAsDecided) {
  const EncodingCase& c = GetParam();
  std::ofstream(machine_.path("in.txt"), std::ios::binary) << c.bytes;
  const auto r = machine_.tool("print in.txt" +
                               (c.encoding.empty() ? "" : " --encoding '" + c.encoding + "'"));
  ASSERT_EQ(r.status, 0) << r.err;
  if (c.warning.empty()) {
    // Nothing of the tool's own (a sanitizer's statistics may be there).
    EXPECT_EQ(r.err.find("zmsetprinter"), std::string::npos) << r.err;
  } else {
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
  }
  const std::string pdf = onlyPdf();
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(testsupport::AllLines(testsupport::ReadPdf(pdf)), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Encodings,
    testing::Values(
        EncodingCase{"Latin1Named",
                     "Gr\xFC\xDF"
                     "e aus K\xF6ln\n",
                     "Latin-1",
                     {"Grüße aus Köln"},
                     ""},
        // Not valid UTF-8 nor code page 932 (FC DF is no character there).
        EncodingCase{"Latin1Unnamed",
                     "Gr\xFC\xDF"
                     "e aus K\xF6ln\n",
                     "",
                     {"Gr" + kBad + kBad + "e aus K" + kBad + "ln"},
                     "\"in.txt\" is not valid UTF-8: its first invalid byte is at offset 2"},
        EncodingCase{"Windows1251",
                     "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\n",
                     "windows-1251",
                     {"Привет, мир"},
                     ""},
        // Valid code page 932 only as a user-defined character (F6 6C): not
        // taken, so the 'l' is not lost in it.
        EncodingCase{"Latin1ValidOnlyAsUserDefined",
                     "K\xF6ln\n",
                     "",
                     {"K" + kBad + "ln"},
                     "\"in.txt\" is not valid UTF-8: its first invalid byte is at offset 1"},
        EncodingCase{"Windows1251Unnamed",
                     "\xCF\xF0\xE8\xE2\xE5\xF2\n",
                     "",
                     {kBad + kBad + kBad + kBad + kBad + kBad},
                     "its first invalid byte is at offset 0"},
        EncodingCase{
            "Koi8R", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2\n", "KOI8-R", {"Привет, мир"}, ""},
        EncodingCase{"EucJp",
                     "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\n",
                     "EUC-JP",
                     {"日本語のテキスト"},
                     ""},
        EncodingCase{"Gbk", "\xD6\xD0\xCE\xC4\xD7\xD6\xCC\xE5\n", "GBK", {"中文字体"}, ""},
        EncodingCase{"Big5", "\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5\n", "Big5", {"中文測試"}, ""},
        // A byte that is not text in the named encoding is said too.
        EncodingCase{"InvalidInNamed",
                     "ab\xE3\x81\n",
                     "UTF-8",
                     {"ab" + kBad},
                     "\"in.txt\" is not valid UTF-8: its first invalid byte is at offset 2"},
        // One bad byte at the end: the rest stays UTF-8, not Shift-JIS.
        EncodingCase{"Utf8WithOneBadByteAtTheEnd",
                     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\n\xFF",
                     "",
                     {"日本語の文", kBad},
                     "\"in.txt\" is not valid UTF-8: its first invalid byte is at offset 16"},
        EncodingCase{"ShiftJisThroughout",
                     "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83"
                     "e\x83L\x83X\x83g\r\n\x87@\r",
                     "",
                     {"日本語のテキスト", "①"},
                     ""},
        EncodingCase{"Utf8MarkCrOnly",
                     "\xEF\xBB\xBF"
                     "one\rtwo\r\nthree",
                     "",
                     {"one", "two", "three"},
                     ""},
        EncodingCase{"Utf16LittleMark",
                     std::string("\xFF\xFE\xE5\x65\x2C\x67\n\0a\0", 10),
                     "",
                     {"日本", "a"},
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An encoding ICU does not know is a usage error, and nothing is printed.
TEST_F(PrintInput, UnknownEncodingIsRefused) {
  std::ofstream(machine_.path("in.txt")) << "text\n";
  for (const char* name : {"no-such-encoding", ""}) {
    SCOPED_TRACE(name);
    const auto r = machine_.tool(std::string("print in.txt --encoding '") + name + "'");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("no text encoding is called \"") + name + "\""),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(spoolEmpty());
}

}  // namespace
