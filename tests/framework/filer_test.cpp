#include <gtest/gtest.h>

#include "framework/Filer.h"

using namespace framework;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A component with one published property of each kind and its own stored
// values, recording what streaming did to it.
struct Probe : TComponent {
  using TComponent::TComponent;
  String Caption;
  TNotifyEvent OnClick;
  Bytes Blob;
  std::vector<int> Items;
  bool Binary = false;
  int LoadedCalls = 0;
  unsigned StateWhileReading = 0;

  String ClassName() const override { return u"TProbe"; }
  std::vector<TPropInfo> PublishedProperties() override {
    auto props = TComponent::PublishedProperties();
    TPropInfo caption;
    caption.Name = u"Caption";
    caption.Kind = TPropKind::pkString;
    caption.GetStr = [this] { return Caption; };
    caption.SetStr = [this](const String& v) {
      Caption = v;
      StateWhileReading = ComponentState();
    };
    props.push_back(caption);
    TPropInfo click;
    click.Name = u"OnClick";
    click.Kind = TPropKind::pkEvent;
    props.push_back(click);
    return props;
  }
  void DefineProperties(TFiler* Filer) override {
    TComponent::DefineProperties(Filer);
    Filer->DefineBinaryProperty(
        u"Blob",
        [this](TStream* S) {
          Blob.resize(static_cast<std::size_t>(S->Size()));
          S->ReadBuffer(Blob.data(), S->Size());
        },
        [this](TStream* S) { S->WriteBuffer(Blob.data(), static_cast<std::int64_t>(Blob.size())); },
        Binary);
    Filer->DefineProperty(
        u"Items",
        [this](TReader* R) {
          Items.clear();
          R->ReadListBegin();
          while (!R->EndOfList()) Items.push_back(R->ReadInteger());
          R->ReadListEnd();
        },
        [this](TWriter* W) {
          W->WriteListBegin();
          for (int i : Items) W->WriteInteger(i);
          W->WriteListEnd();
        },
        !Items.empty());
  }
  void Loaded() override {
    TComponent::Loaded();
    ++LoadedCalls;
  }
};

Bytes write(TComponent& c) {
  TMemoryStream m;
  WriteComponent(m, &c);
  return m.Bytes();
}

void read(const Bytes& b, TComponent& c) {
  TMemoryStream m(b);
  ReadComponent(m, &c);
}

// A hand-made stream: signature, class, name, then the given records.
Bytes stream(const std::string& name, const std::string& records) {
  std::string s =
      std::string("TPF0") + char(6) + "TProbe" + char(name.size()) + name + records + '\0' + '\0';
  return bytesOf(s);
}

std::string what(const std::exception& e) { return e.what(); }

}  // namespace

struct StringCase {
  const char* label;
  String text;
  std::uint8_t tag;
  std::string header;  // the bytes after the tag up to the payload
  std::string payload;
};

class StringTags : public testing::TestWithParam<StringCase> {};

// A string is written under the tag its UTF-8 and UTF-16 lengths call for, and reads back the same.
TEST_P(StringTags, WriterPicksTheTagAndReaderReadsItBack) {
  const StringCase& c = GetParam();
  TMemoryStream m;
  TWriter(m).WriteString(c.text);
  std::string expected = std::string(1, char(c.tag)) + c.header + c.payload;
  EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), expected);
  m.Position(0);
  TReader r(m);
  EXPECT_EQ(r.ReadString(), c.text);
  EXPECT_TRUE(r.Wire().AtEnd());
}

INSTANTIATE_TEST_SUITE_P(
    Filer, StringTags,
    testing::Values(StringCase{"Ascii", u"A4", vaString, std::string("\x02", 1), "A4"},
                    // Three UTF-8 bytes per character: at least twice the UTF-16 count.
                    StringCase{"Japanese", u"用紙", vaWString, std::string("\x02\0\0\0", 4),
                               std::string("\x28\x75\x19\x7d", 4)},
                    StringCase{"LatinAccents", u"Papier à lettres é", vaUTF8String,
                               std::string("\x14\0\0\0", 4), "Papier \xC3\xA0 lettres \xC3\xA9"},
                    StringCase{"Empty", u"", vaWString, std::string("\0\0\0\0", 4), ""},
                    StringCase{"Ascii300", String(300, u'x'), vaLString,
                               std::string("\x2C\x01\0\0", 4), std::string(300, 'x')}),
    [](const testing::TestParamInfo<StringCase>& i) { return std::string(i.param.label); });

struct IntCase {
  std::int32_t value;
  std::uint8_t tag;
  int bytes;
};

class IntegerTags : public testing::TestWithParam<IntCase> {};

// An integer is written in the smallest tag that holds it.
TEST_P(IntegerTags, SmallestTag) {
  TMemoryStream m;
  TWriter(m).WriteInteger(GetParam().value);
  ASSERT_EQ(m.Size(), 1 + GetParam().bytes);
  EXPECT_EQ(m.Bytes()[0], GetParam().tag);
  m.Position(0);
  EXPECT_EQ(TReader(m).ReadInteger(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Filer, IntegerTags,
                         testing::Values(IntCase{0, vaInt8, 1}, IntCase{-128, vaInt8, 1},
                                         IntCase{127, vaInt8, 1}, IntCase{128, vaInt16, 2},
                                         IntCase{-129, vaInt16, 2}, IntCase{32767, vaInt16, 2},
                                         IntCase{-32768, vaInt16, 2}, IntCase{32768, vaInt32, 4},
                                         IntCase{-32769, vaInt32, 4},
                                         IntCase{INT32_MIN, vaInt32, 4}),
                         [](const testing::TestParamInfo<IntCase>& i) {
                           std::string v = std::to_string(i.param.value);
                           return (v[0] == '-' ? "minus" + v.substr(1) : v);
                         });

// A value of the wrong kind raises the invalid-property-value error naming the tag and its byte
// offset.
TEST(Filer, WrongTagNamesTheOffset) {
  TMemoryStream m(bytesOf(std::string("\x02\x05\x06\x01x", 5)));
  TReader r(m);
  EXPECT_EQ(r.ReadInteger(), 5);
  try {
    r.ReadInteger();
    FAIL() << "a string read as an integer";
  } catch (const EReadError& e) {
    EXPECT_EQ(what(e), "Invalid property value (vaString) at byte 2");
  }
}

// A length beyond what is left of the stream is a read error at the value, not an allocation of
// that size.
TEST(Filer, LengthsPastTheEndAreReadErrors) {
  // Lists carry no length; their nesting is bounded instead.
  {
    TMemoryStream m(Bytes(100000, vaList));
    TReader r(m);
    EXPECT_THROW(r.Wire().SkipValue(), EReadError);
  }
  const std::string cases[] = {std::string("\x0A\xFF\xFF\xFF\x7F", 5),
                               std::string("\x0C\x00\x00\x00\xF0", 5),
                               std::string("\x12\x00\x00\x00\x40"
                                           "ab",
                                           7),
                               std::string("\x14\x10\x00\x00\x00"
                                           "abc",
                                           8),
                               std::string("\x06\x09"
                                           "abc",
                                           5)};
  for (const std::string& s : cases) {
    TMemoryStream m(bytesOf(s));
    TReader r(m);
    try {
      r.Wire().SkipValue();
      FAIL() << "accepted " << ValueTypeName(static_cast<std::uint8_t>(s[0]));
    } catch (const EReadError& e) {
      EXPECT_NE(what(e).find("past the end of the stream"), std::string::npos) << what(e);
      EXPECT_NE(what(e).find("at byte 0"), std::string::npos) << what(e);
    }
  }
}

// A component's published properties and stored values go out and come back, Loaded running after
// the records.
TEST(Filer, ComponentRoundTrip) {
  Probe out(nullptr);
  out.Name(u"Probe1");
  out.Tag(-7);
  out.Caption = u"Caption ü 用紙";
  out.DesignLeft(54);
  out.DesignTop(134);
  out.Binary = true;
  out.Blob = {1, 2, 3, 0, 255};
  out.Items = {1, 300, -70000};
  Bytes b = write(out);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "TPF0");
  Probe in(nullptr);
  read(b, in);
  EXPECT_EQ(in.Name(), u"Probe1");
  EXPECT_EQ(in.Tag(), -7);
  EXPECT_EQ(in.Caption, out.Caption);
  EXPECT_EQ(in.DesignLeft(), 54);
  EXPECT_EQ(in.DesignTop(), 134);
  EXPECT_EQ(in.Blob, out.Blob);
  EXPECT_EQ(in.Items, out.Items);
  EXPECT_EQ(in.StateWhileReading & (csLoading | csReading), unsigned(csLoading | csReading));
  EXPECT_EQ(in.LoadedCalls, 1);
  EXPECT_FALSE(in.HasState(csLoading | csReading));
  in.Binary = true;
  EXPECT_EQ(write(in), b);
}

// Only values that differ from 0 or empty are written: a fresh component is its class, its name and
// two end bytes.
TEST(Filer, DefaultsAreNotWritten) {
  Probe p(nullptr);
  Bytes b = write(p);
  EXPECT_EQ(b, stream("", ""));
}

struct BadStream {
  const char* label;
  Bytes bytes;
  const char* message;
};

class BadStreams : public testing::TestWithParam<BadStream> {};

// A malformed stream raises a read error naming the fault, leaves the loading state cleared and
// skips Loaded.
TEST_P(BadStreams, Refused) {
  Probe p(nullptr);
  try {
    read(GetParam().bytes, p);
    FAIL() << "accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(what(e), GetParam().message);
  }
  EXPECT_FALSE(p.HasState(csLoading | csReading));
  EXPECT_EQ(p.LoadedCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Filer, BadStreams,
    testing::Values(BadStream{"WrongSignature", bytesOf(std::string("TPF1\x06TProbe\0\0\0", 12)),
                              "Invalid stream format: wrong signature at byte 0"},
                    BadStream{"UnknownProperty", stream("", std::string("\x05Width\x02\x05", 8)),
                              "Property Width does not exist at byte 12"},
                    // Binding code by name from a file is never allowed.
                    BadStream{"EventProperty",
                              stream("", std::string("\x07OnClick\x06\x04Quit", 14)),
                              "Property OnClick is an event and cannot be read at byte 12"},
                    BadStream{"WrongTag", stream("", std::string("\x03Tag\x06\x01x", 7)),
                              "Invalid property value (vaString) at byte 16"},
                    BadStream{"UnknownTag", stream("", std::string("\x03Tag\x05\x01", 6)),
                              "Unknown value tag 5 at byte 16"},
                    BadStream{"Truncated", bytesOf(std::string("TPF0\x06TProbe\x01", 12)),
                              "Short string of 1 bytes runs past the end at byte 11"},
                    BadStream{"MissingChild",
                              stream("", std::string("\0\x06TProbe\x03Kid\0\0", 13)),
                              "Component Kid not found at byte 13"}),
    [](const testing::TestParamInfo<BadStream>& i) { return std::string(i.param.label); });

// A stored name held by a global component is made unique with a counter; the name is never used as
// a pattern.
TEST(Filer, NameHeldByGlobalComponentIsMadeUnique) {
  TComponent form1(nullptr), form1_1(nullptr), pattern(nullptr);
  form1.Name(u"Form1");
  form1_1.Name(u"Form1_1");
  pattern.Name(u"%s%d%n");
  RegisterGlobalComponent(&form1);
  RegisterGlobalComponent(&form1_1);
  RegisterGlobalComponent(&pattern);
  Probe a(nullptr), b(nullptr), c(nullptr);
  read(stream("Form1", ""), a);
  read(stream("%s%d%n", ""), b);
  read(stream("Other", ""), c);
  UnregisterGlobalComponent(&form1);
  UnregisterGlobalComponent(&form1_1);
  UnregisterGlobalComponent(&pattern);
  EXPECT_EQ(a.Name(), u"Form1_2");
  EXPECT_EQ(b.Name(), u"%s%d%n_1");
  EXPECT_EQ(c.Name(), u"Other");
  // A global component reading its own stream keeps its name.
  RegisterGlobalComponent(&a);
  a.Name(u"Form1");
  read(stream("Form1", ""), a);
  EXPECT_EQ(a.Name(), u"Form1");
  UnregisterGlobalComponent(&a);
}

// Owned components are written after their owner's records and found again by name when read.
TEST(Filer, OwnedComponentsRoundTrip) {
  Probe root(nullptr);
  root.Name(u"Form1");
  auto* kid = new Probe(&root);
  kid->Name(u"Memo1");
  kid->Caption = u"memo";
  Bytes b = write(root);
  Probe root2(nullptr);
  auto* kid2 = new Probe(&root2);
  kid2->Name(u"Memo1");
  read(b, root2);
  EXPECT_EQ(kid2->Caption, u"memo");
  EXPECT_EQ(kid2->LoadedCalls, 1);
  EXPECT_EQ(root2.LoadedCalls, 1);
}
