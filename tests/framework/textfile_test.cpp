#include "framework/TextFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "framework/Classes.h"
#include "tests/support/printsys_fixture.h"

using namespace framework;

namespace {

struct EncodingCase {
  const char* name;
  std::string bytes;
  String text;
};

class Encoding : public testing::TestWithParam<EncodingCase> {};

}  // namespace

// The loader takes a byte-order mark's encoding, else UTF-8 when the bytes
// are well-formed UTF-8, else code page 932 when all of them are, else UTF-8
// with U+FFFD for each invalid sequence.
TEST_P(Encoding, Decodes) { EXPECT_EQ(DecodeText(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Files, Encoding,
    testing::Values(
        EncodingCase{"Ascii", "Test\r\n", u"Test\r\n"}, EncodingCase{"Empty", "", u""},
        EncodingCase{"Utf8", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 test", u"テスト test"},
        EncodingCase{"Utf8Mark", "\xEF\xBB\xBF\xE6\x96\x87", u"文"},
        EncodingCase{"Utf16LittleMark", std::string("\xFF\xFE\xC6\x30\x41\x00", 6), u"テA"},
        EncodingCase{"Utf16BigMark", std::string("\xFE\xFF\x30\xC6\x00\x41", 6), u"テA"},
        EncodingCase{"ShiftJis", "\x83\x65\x83\x58\x83\x67 \x95\xB6\x8F\x91", u"テスト 文書"},
        // Windows' own additions to Shift-JIS (circled digits, NEC row 13).
        EncodingCase{"ShiftJisWindows", "\x87\x40\x87\x41", u"①②"},
        // Bytes that are not UTF-8: half-width katakana in Shift-JIS.
        EncodingCase{"HalfWidthKanaIsShiftJis", "\xB1\xB2\xB3", u"ｱｲｳ"},
        EncodingCase{"Latin1IsNeither",
                     "Gr\xFC\xDF"
                     "e",
                     u"Gr\uFFFD\uFFFDe"},
        EncodingCase{"Utf8WithABadByte", "\xE6\x96\x87\xFF", u"文\uFFFD"},
        EncodingCase{"Utf8MarkWithABadByte",
                     "\xEF\xBB\xBF"
                     "a\xC3",
                     u"a\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct DecisionCase {
  const char* name;
  std::string bytes;
  TextEncoding::Kind kind;
  std::string converter;
  std::size_t firstInvalid;  // npos: none
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decision : public testing::TestWithParam<DecisionCase> {};

constexpr std::size_t kNone = std::string_view::npos;

}  // namespace

// Which encoding a text is read in, and where its first invalid byte lies:
// code page 932 only when every byte of the file reads as it.
TEST_P(Decision, Chosen) {
  const TextEncoding e = ChooseEncoding(GetParam().bytes);
  EXPECT_EQ(e.kind, GetParam().kind);
  EXPECT_EQ(e.converter, GetParam().converter);
  EXPECT_EQ(e.firstInvalid, GetParam().firstInvalid);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Decision,
    testing::Values(
        DecisionCase{"Utf8", "\xE6\x97\xA5\xE6\x9C\xAC\r\n", TextEncoding::Utf8, "", kNone},
        DecisionCase{"Utf8OneBadByteAtTheEnd", "\xE6\x97\xA5\xE6\x9C\xAC\n\x82", TextEncoding::Utf8,
                     "", 7},
        DecisionCase{"ShiftJisThroughout", "\x93\xFA\x96{\x8C\xEA\r\n", TextEncoding::Converter,
                     "windows-31j", kNone},
        DecisionCase{"ShiftJisWithAByteOfNothing", "\x93\xFA\x96{\xA0", TextEncoding::Utf8, "", 0},
        // Valid code page 932 only as user-defined characters.
        DecisionCase{"UserDefinedCharacters", "\xF0\x40\xF0\x41", TextEncoding::Utf8, "", 0},
        DecisionCase{"Latin1",
                     "Gr\xFC\xDF"
                     "e aus K\xF6ln",
                     TextEncoding::Utf8, "", 2},
        DecisionCase{"Utf8MarkCountsInTheOffset",
                     "\xEF\xBB\xBF"
                     "ab\xFF",
                     TextEncoding::Utf8, "", 5},
        // The file is read 64 KiB at a time: a character cut by a read is whole.
        DecisionCase{"Utf8CharacterAcrossReads", std::string(65535, 'a') + "\xE6\x96\x87",
                     TextEncoding::Utf8, "", kNone},
        DecisionCase{"ShiftJisCharacterAcrossReads", std::string(65535, 'a') + "\x83\x65",
                     TextEncoding::Converter, "windows-31j", kNone},
        DecisionCase{"BadByteAfterTheFirstRead", std::string(70000, 'a') + "\xFF",
                     TextEncoding::Utf8, "", 70000},
        DecisionCase{"Utf16HalfACharacter",
                     std::string("\xFF\xFE"
                                 "a\0b",
                                 5),
                     TextEncoding::Utf16Le, "", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// An encoding named is any converter ICU has, by any of its names; a name it
// does not know is refused.
TEST(TextFile, NamedEncoding) {
  const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
  EXPECT_EQ(DecodeText(koi8, NamedEncoding(koi8, "KOI8-R")), u"Привет");
  EXPECT_EQ(NamedEncoding(koi8, "koi8r").firstInvalid, kNone);
  const std::string cut = "ab\xA4";  // half a Big5 character
  const TextEncoding big5 = NamedEncoding(cut, "Big5");
  EXPECT_EQ(big5.firstInvalid, 2u);
  EXPECT_EQ(DecodeText(cut, big5), u"ab\uFFFD");
  for (const char* name : {"no-such-encoding", ""})
    EXPECT_THROW(NamedEncoding(cut, name), EConvertError);
}

namespace {

struct LinesCase {
  const char* name;
  std::string bytes;
  std::string encoding;  // "" for ChooseEncoding
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class Lines : public testing::TestWithParam<LinesCase> {};

}  // namespace

// Read a line at a time, a text gives the lines TStringList makes of its
// whole text, also where a line end or a line crosses the pieces the reader
// converts at a time.
TEST_P(Lines, AsTheWholeTextSplits) {
  const LinesCase& c = GetParam();
  const TextEncoding e =
      c.encoding.empty() ? ChooseEncoding(c.bytes) : NamedEncoding(c.bytes, c.encoding);
  TStringList whole;
  whole.Text(DecodeText(c.bytes, e));
  std::vector<String> read;
  TextLines lines(c.bytes, e);
  for (String line; lines.Next(line);) read.push_back(line);
  ASSERT_EQ(read.size(), static_cast<std::size_t>(whole.Count()));
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(read[i] == whole[i]) << "line " << i;
}

const std::string kPiece(65535, 'a');  // a CR after it ends the reader's first piece
const std::string kUnits = [] {
  std::string s;
  for (int i = 0; i < 32766; ++i) s += std::string("a\0", 2);
  return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Texts, Lines,
    testing::Values(
        LinesCase{"Empty", "", ""}, LinesCase{"Utf8", "one\r\ntwo\rthree\n\nfour", ""},
        LinesCase{"Utf8BadBytes", "a\xE3\x81\nb\xFF\r\n", ""},
        LinesCase{"Utf16Big", std::string("\xFE\xFF\0a\0\r\0\n\0\r\0b\0", 13), ""},
        LinesCase{"ShiftJis", "\x83\x65\r\n\x83\x58\r\r\n\x83\x67", ""},
        LinesCase{"CrLfAcrossPieces", kPiece + "\r\nb\xE9\n", "Latin-1"},
        LinesCase{"CrAloneAtAPieceEnd", kPiece + "\rb", "Latin-1"},
        LinesCase{"LineOverManyPieces", std::string(200000, 'x') + "\xE9\ny", "Latin-1"},
        LinesCase{"Utf8CrLfAcrossPieces", kPiece + "\r\nb\n", ""},
        LinesCase{"Utf8LineOverManyPieces", std::string(200000, 'x') + "\r\ny", ""},
        // A mark and 32,766 units: the CR is the last unit of the first read.
        LinesCase{"Utf16CrLfAcrossPieces",
                  std::string("\xFF\xFE", 2) + kUnits + std::string("\r\0\n\0b\0", 6), ""},
        LinesCase{"Utf16OddEnd", std::string("\xFE\xFF", 2) + kUnits + "\0\r\0", ""},
        LinesCase{"MarkKeptByTheConverter", "\xEF\xBB\xBFone\ntwo\n", "UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct CopyCase {
  const char* label;
  int refusal;  // errno of a file system that refuses unnamed files; 0: it takes them
};

void PrintTo(const CopyCase& C, std::ostream* Os) { *Os << C.label; }

class PrivateCopy : public testing::TestWithParam<CopyCase> {};

int refusal = 0;
int refusals = 0;
int refusingOpen(const char*) {
  ++refusals;
  errno = refusal;
  return -1;
}

// Puts the real opener back however the test ends.
struct OpenerBack {
  int (*const opener)(const char*) = detail::OpenUnnamedFile;
  ~OpenerBack() { detail::OpenUnnamedFile = opener; }
};

}  // namespace

// A pipe is read through a temporary copy only this process can open (mode
// 0600, no name in any folder), so it can be read twice, and it gives the
// encoding and lines its bytes give in memory. So also where the file system
// refuses unnamed files and the copy is made under a name of its own.
TEST_P(PrivateCopy, PipeReadThroughIt) {
  const std::string dir = testsupport::TempDir() + "/tmp-" + GetParam().label;
  std::filesystem::create_directory(dir);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.c_str(), 1);
  const OpenerBack back;
  refusal = GetParam().refusal;
  refusals = 0;
  if (refusal) detail::OpenUnnamedFile = refusingOpen;
  // Shift-JIS: not UTF-8, so the choice reads it through twice.
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "\x83\x65\x83\x58\x83\x67 " + std::to_string(i) + "\r\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  std::unique_ptr<TextStream> opened;
  try {
    opened = std::make_unique<TextStream>(fds[0], u"standard input");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    char sink[4096];  // lets the writer finish
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(refusals, refusal ? 1 : 0);
  if (opened) {
    TextStream& stream = *opened;
    ASSERT_TRUE(stream.Copied());
    struct stat st {};
    ASSERT_EQ(::fstat(stream.Descriptor(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    const TextEncoding e = ChooseEncoding(stream);
    EXPECT_EQ(e.converter, ChooseEncoding(bytes).converter);
    ASSERT_EQ(e.converter, "windows-31j");
    TextLines fromStream(stream, e), inMemory(bytes, e);
    String a, b;
    int count = 0;
    for (bool more = true; more; ++count) {
      more = fromStream.Next(a);
      ASSERT_EQ(more, inMemory.Next(b)) << "line " << count;
      if (more) ASSERT_TRUE(a == b) << "line " << count;
    }
    EXPECT_EQ(count, 20001);
  }
  opened.reset();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// EISDIR: a kernel that predates unnamed files takes the flag for a folder's.
INSTANTIATE_TEST_SUITE_P(Table, PrivateCopy,
                         testing::Values(CopyCase{"Unnamed", 0}, CopyCase{"Refused", EOPNOTSUPP},
                                         CopyCase{"FlagUnknown", EISDIR}),
                         [](const auto& info) { return std::string(info.param.label); });

// A file's lines replace a list's entries; a missing file raises EFOpenError
// naming it and leaves the list as it was.
TEST(TextFile, LoadFromFile) {
  const std::string dir = testsupport::TempDir();
  {
    std::ofstream f(dir + "/t.txt", std::ios::binary);
    f << "\x83\x65\x83\x58\x83\x67\r\nsecond\r\n\r\nlast";
  }
  TStringList l;
  l.Add(u"Memo1");
  l.LoadFromFile(FromUtf8(dir + "/t.txt"));
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[0], u"テスト");
  EXPECT_EQ(l[2], u"");
  EXPECT_EQ(l[3], u"last");

  TStringList kept;
  kept.Add(u"Memo1");
  try {
    kept.LoadFromFile(FromUtf8(dir + "/missing.txt"));
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(u"missing.txt"), String::npos);
  }
  ASSERT_EQ(kept.Count(), 1);
  EXPECT_EQ(kept[0], u"Memo1");
}

// A relative name is expanded against the current directory, ".." resolved.
TEST(TextFile, ExpandFileName) {
  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(ExpandFileName(u"../Test.txt"), FromUtf8((cwd.parent_path() / "Test.txt").string()));
  EXPECT_EQ(ExpandFileName(u"/a/b/../c"), u"/a/c");
}
