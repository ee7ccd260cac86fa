#include "framework/TextFiles.h"

#include <filesystem>
#include <fstream>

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
// are well-formed UTF-8, else Shift-JIS.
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
        EncodingCase{"HalfWidthKanaIsShiftJis", "\xB1\xB2\xB3", u"ｱｲｳ"}),
    [](const auto& info) { return std::string(info.param.name); });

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
