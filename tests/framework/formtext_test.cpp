#include <gtest/gtest.h>

#include "framework/Filer.h"
#include "framework/FormText.h"
#include "tests/support/printsys_fixture.h"
#include "zmSetPrinter1_form.h"

using namespace framework;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream of one component whose "Value" record holds the value Write writes.
template <typename F>
Bytes oneValue(F Write) {
  TMemoryStream m;
  TBinaryObjectWriter w(m);
  w.WriteSignature();
  w.WriteShortString("TProbe");
  w.WriteShortString("Probe1");
  w.WriteShortString("Value");
  Write(w);
  w.WriteValue(vaNull);
  w.WriteValue(vaNull);
  return m.Bytes();
}

TRawString raw(TValueType tag, const std::string& bytes) { return {tag, bytes}; }

std::string text(const Bytes& b) { return ObjectBinaryToText(b); }

}  // namespace

// The text form lays out records, strings, binary values and lists as one reads a form.
TEST(FormText, Layout) {
  Bytes b = oneValue([](TBinaryObjectWriter& w) {
    w.WriteValue(vaList);
    w.WriteString(EncodeString(u"It's A4"));
    w.WriteInteger(-300);
    w.WriteBinary("\x01\xAB", 2);
    w.WriteValue(vaList);
    w.WriteValue(vaNull);
    w.WriteValue(vaNull);
  });
  EXPECT_EQ(text(b),
            "object Probe1: TProbe\n"
            "  Value = (\n"
            "    'It''s A4'\n"
            "    -300\n"
            "    {\n"
            "      01AB}\n"
            "    ())\n"
            "end\n");
  EXPECT_EQ(ObjectTextToBinary(text(b)), b);
}

struct TextCase {
  const char* label;
  TRawString value;
  const char* shown;  // the value as the text form shows it
};

class StringText : public testing::TestWithParam<TextCase> {};

// Every string tag survives binary to text to binary byte for byte; a tag the writer would not pick
// is spelled out.
TEST_P(StringText, RoundTripKeepsTheTag) {
  const TextCase& c = GetParam();
  Bytes b = oneValue([&](TBinaryObjectWriter& w) { w.WriteString(c.value); });
  std::string t = text(b);
  EXPECT_EQ(t, std::string("object Probe1: TProbe\n  Value = ") + c.shown + "\nend\n");
  EXPECT_EQ(ObjectTextToBinary(t), b);
}

INSTANTIATE_TEST_SUITE_P(
    FormText, StringText,
    testing::Values(TextCase{"Ascii", raw(vaString, "EPSON MJ-8000C ESC/P R"),
                             "'EPSON MJ-8000C ESC/P R'"},
                    TextCase{"Quote", raw(vaString, "a'b"), "'a''b'"},
                    TextCase{"Control", raw(vaString, "a\tb"), "'a'#9'b'"},
                    TextCase{"EmptyWide", raw(vaWString, ""), "''"},
                    TextCase{"EmptyShort", raw(vaString, ""), "s''"},
                    TextCase{"Japanese", EncodeString(u"用紙"), "'用紙'"},
                    TextCase{"Latin", EncodeString(u"Lettre é"), "'Lettre é'"},
                    TextCase{"ShortAsLong", raw(vaLString, "A4"), "l'A4'"},
                    TextCase{"WideAscii",
                             raw(vaWString, std::string("A\0"
                                                        "4\0",
                                                        4)),
                             "w'A4'"},
                    TextCase{"EightBitHigh", raw(vaString, "caf\xE9"), "s'caf'#233"},
                    TextCase{"Utf8Japanese", raw(vaUTF8String, "\xE7\x94\xA8"), "u'用'"},
                    TextCase{"Utf8Broken",
                             raw(vaUTF8String,
                                 "ab\xFF"
                                 "c"),
                             "u'ab'#$FF'c'"},
                    TextCase{"LoneSurrogate",
                             raw(vaWString, std::string("\x00\xD8"
                                                        "a\0",
                                                        4)),
                             "w#55296'a'"},
                    TextCase{"Astral", EncodeString(u"\U0001F600"), "'\xF0\x9F\x98\x80'"},
                    TextCase{"C1Control", EncodeString(u"x\u0085y"), "'x'#133'y'"}),
    [](const testing::TestParamInfo<TextCase>& i) { return std::string(i.param.label); });

// The 300-character name is written as vaLString and comes back as one.
TEST(FormText, LongStringKeepsItsTag) {
  Bytes b =
      oneValue([](TBinaryObjectWriter& w) { w.WriteString(EncodeString(String(300, u'x'))); });
  std::string t = text(b);
  EXPECT_NE(t.find("Value = '" + std::string(300, 'x') + "'\n"), std::string::npos);
  EXPECT_EQ(ObjectTextToBinary(t), b);
}

// An integer in a wider tag than it needs keeps that tag through the text form.
TEST(FormText, WideIntegersKeepTheirTag) {
  Bytes b = oneValue([](TBinaryObjectWriter& w) {
    w.WriteValue(vaList);
    w.WriteRawInteger(vaInt16, 5);
    w.WriteRawInteger(vaInt32, -300);
    w.WriteRawInteger(vaInt32, 70000);
    w.WriteValue(vaNull);
  });
  std::string t = text(b);
  EXPECT_NE(t.find("(\n    Int16(5)\n    Int32(-300)\n    70000)"), std::string::npos) << t;
  EXPECT_EQ(ObjectTextToBinary(t), b);
}

// A binary value wraps at 32 bytes a line and comes back whole.
TEST(FormText, LongBinaryWraps) {
  std::string blob(70, '\0');
  for (int i = 0; i < 70; ++i) blob[i] = static_cast<char>(i * 7);
  Bytes b = oneValue([&](TBinaryObjectWriter& w) { w.WriteBinary(blob.data(), 70); });
  std::string t = text(b);
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 6);
  EXPECT_EQ(ObjectTextToBinary(t), b);
}

// An unnamed component and nested components keep their shape.
TEST(FormText, UnnamedAndOwnedComponents) {
  std::string t =
      "object TzmSetPrinter\n"
      "  Tag = 1\n"
      "  object Memo1: TMemo\n"
      "  end\n"
      "end\n";
  Bytes b = ObjectTextToBinary(t);
  EXPECT_EQ(b, Bytes({'T', 'P', 'F', '0', 13, 'T', 'z', 'm', 'S', 'e',    't', 'P', 'r', 'i',
                      'n', 't', 'e', 'r', 0,  3,   'T', 'a', 'g', vaInt8, 1,   0,   5,   'T',
                      'M', 'e', 'm', 'o', 5,  'M', 'e', 'm', 'o', '1',    0,   0,   0}));
  EXPECT_EQ(text(b), t);
}

struct BadText {
  const char* label;
  const char* text;
  const char* message;
};

class BadTexts : public testing::TestWithParam<BadText> {};

// Text that is not a form is refused with the line of the fault.
TEST_P(BadTexts, Refused) {
  try {
    ObjectTextToBinary(GetParam().text);
    FAIL() << "accepted";
  } catch (const EFilerError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FormText, BadTexts,
    testing::Values(
        BadText{"NoObject", "Left = 1\n", "Line 1: expected 'object'"},
        BadText{"NoEnd", "object A: TA\n  Left = 1\n", "Line 3: expected a property name or 'end'"},
        BadText{"OddHex", "object A: TA\n  B = {ABC}\nend\n",
                "Line 2: odd number of hexadecimal digits in a binary value"},
        BadText{"Unterminated", "object A: TA\n  B = 'abc\nend\n", "Line 2: unterminated string"},
        BadText{"ShortTooLong", "object A: TA\n  B = s#300\nend\n",
                "Line 2: string does not fit its tag"},
        BadText{"IntRange", "object A: TA\n  B = 2147483648\nend\n",
                "Line 2: integer out of range"},
        BadText{"Int16Range", "object A: TA\n  B = Int16(40000)\nend\n",
                "Line 2: integer out of range"},
        BadText{"Trailing", "object A: TA\nend\nend\n", "Line 3: text after the final 'end'"}),
    [](const testing::TestParamInfo<BadText>& i) { return std::string(i.param.label); });

// Text saved by an editor with a byte-order mark and CR LF line ends reads the same.
TEST(FormText, ByteOrderMarkAndCrLf) {
  const std::string plain = "object A: TA\n  B = 'x'\nend\n";
  EXPECT_EQ(ObjectTextToBinary("\xEF\xBB\xBFobject A: TA\r\n  B = 'x'\r\nend\r\n"),
            ObjectTextToBinary(plain));
}

// Binary data after the end of the object is reported, since the text could not carry it.
TEST(FormText, TrailingBytesAreRefused) {
  Bytes b = oneValue([](TBinaryObjectWriter& w) { w.WriteInteger(1); });
  b.push_back(0);
  EXPECT_THROW(text(b), EReadError);
}

// The stored values of zmSetPrinter1 go text to binary to text unchanged, and the build embeds the
// same bytes.
TEST(FormText, StoredSettingsFixtureRoundTrip) {
  std::string t = testsupport::Fixture("zmSetPrinter1.dfm");
  ASSERT_FALSE(t.empty());
  Bytes b = ObjectTextToBinary(t);
  EXPECT_EQ(ObjectBinaryToText(b), t);
  EXPECT_EQ(Bytes(zmSetPrinter1_form, zmSetPrinter1_form + zmSetPrinter1_form_size), b);
}

// The byte layer's one walk, said to a binary sink, gives back the stream byte for byte: framing
// and tags survive.
TEST(FormText, CopyToBinarySinkIsIdentity) {
  const Bytes stored(zmSetPrinter1_form, zmSetPrinter1_form + zmSetPrinter1_form_size);
  const Bytes nested = ObjectTextToBinary(
      "object Outer: TOuter\n  L = (\n    Int16(5)\n    (\n      w'x'\n      {\n        00FF})\n   "
      " 7)\n"
      "  object Inner: TInner\n  end\nend\n");
  for (const Bytes& original : {stored, nested}) {
    TMemoryStream in(original), out;
    TBinaryObjectReader reader(in);
    TBinaryObjectWriter writer(out);
    CopyObject(reader, writer);
    EXPECT_EQ(out.Bytes(), original);
  }
}

// Properties named like the keywords stay properties.
TEST(FormText, KeywordNamedProperties) {
  for (const char* name : {"end", "object"}) {
    TMemoryStream m;
    TBinaryObjectWriter w(m);
    w.WriteSignature();
    w.WriteShortString("TProbe");
    w.WriteShortString("Probe1");
    w.WriteShortString(name);
    w.WriteInteger(1);
    w.WriteValue(vaNull);
    w.WriteValue(vaNull);
    EXPECT_EQ(ObjectTextToBinary(text(m.Bytes())), m.Bytes()) << name;
  }
}
