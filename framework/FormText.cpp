/*
 * Converts component streams between the binary form and readable text. Towards text, CopyObject
 * reads the binary input and drives a TextSink, which builds the text in memory. Towards binary, a
 * recursive-descent parser reads the text and drives the sink it was given, here a binary writer,
 * so both directions share one sequence of sink calls. Strings pass through a list of units that
 * keeps character codes apart from raw bytes, and a tag prefix is written where plain text would
 * come back with another tag or other bytes.
 */
#include "framework/FormText.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <optional>
#include <tuple>

#include "framework/Filer.h"
#include "printsys/text.h"

namespace framework {
namespace {

// The parser recurses for nested objects and for nested lists, so this bounds its use of the
// stack. The two are counted separately, both from 0 at the outermost level, so 257 levels pass
// and the next one fails.
constexpr int kMaxDepth = 256;

// One item of a string literal: a character's code, or a raw byte.
struct Unit {
  std::uint32_t value;
  // Keeps byte 0xE9 of a malformed UTF-8 string apart from character 233, which takes two bytes in
  // UTF-8.
  bool rawByte;
};

// Strict UTF-8: one code point at s[i], advancing i; nullopt (i unchanged)
// when the bytes there are not a well-formed sequence.
std::optional<std::uint32_t> decodeUtf8(const std::string& s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = b(i);
  if (b0 < 0x80) return ++i, b0;
  int extra;
  std::uint32_t cp, min;
  // The lead byte gives the number of following bytes and the top bits of the code; min is the
  // smallest code that needs that length. For C3 A9, extra is 1 and cp starts at 3, and the next
  // byte makes it 3 * 64 + 41 = 233.
  if ((b0 & 0xE0) == 0xC0)
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  else
    return std::nullopt;
  if (i + extra >= s.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms are refused because they would not be written back as the same bytes: C0 80
  // decodes to 0, below the minimum of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

// The payload Units stand for under a tag; Prefix 0 means the tag the writer
// would choose for the text. nullopt when the units do not fit the tag.
std::optional<TRawString> buildString(char Prefix, const std::vector<Unit>& Units) {
  TRawString r;
  switch (Prefix) {
    case 0: {
      String text;
      for (const Unit& u : Units) {
        if (u.rawByte) return std::nullopt;
        if (u.value >= 0x10000) {
          // Codes above FFFF become a surrogate pair: for 1F600 the offset is F600, whose upper
          // bits 3D give D83D and whose lower ten bits 200 give DE00.
          text.push_back(static_cast<char16_t>(0xD800 + ((u.value - 0x10000) >> 10)));
          text.push_back(static_cast<char16_t>(0xDC00 + ((u.value - 0x10000) & 0x3FF)));
        } else {
          text.push_back(static_cast<char16_t>(u.value));
        }
      }
      // A lone surrogate has no UTF-8 form; such text needs its tag spelled out.
      for (const Unit& u : Units)
        if (u.value >= 0xD800 && u.value <= 0xDFFF) return std::nullopt;
      return EncodeString(text);
    }
    case 's':
    case 'l':
      r.Tag = Prefix == 's' ? vaString : vaLString;
      for (const Unit& u : Units) {
        if (u.value > 0xFF) return std::nullopt;
        r.Bytes.push_back(static_cast<char>(u.value));
      }
      // The length of a vaString is held in one byte on the wire.
      if (r.Tag == vaString && r.Bytes.size() > 255) return std::nullopt;
      return r;
    case 'w':
      r.Tag = vaWString;
      for (const Unit& u : Units) {
        if (u.rawByte) return std::nullopt;
        // Code units go out low byte first. Lone surrogates are let through, since this tag stores
        // units and does not need well-formed text.
        auto unit = [&](std::uint32_t c) {
          r.Bytes.push_back(static_cast<char>(c & 0xFF));
          r.Bytes.push_back(static_cast<char>(c >> 8));
        };
        if (u.value >= 0x10000) {
          unit(0xD800 + ((u.value - 0x10000) >> 10));
          unit(0xDC00 + ((u.value - 0x10000) & 0x3FF));
        } else {
          unit(u.value);
        }
      }
      return r;
    case 'u':
      r.Tag = vaUTF8String;
      for (const Unit& u : Units) {
        if (u.rawByte)
          r.Bytes.push_back(static_cast<char>(u.value));
        else if (u.value >= 0xD800 && u.value <= 0xDFFF)
          return std::nullopt;
        else
          printsys::AppendUtf8(r.Bytes, u.value);
      }
      return r;
    default:
      return std::nullopt;
  }
}

// The units of a raw string as the text shows them.
std::vector<Unit> unitsOf(const TRawString& Raw) {
  std::vector<Unit> units;
  const std::string& b = Raw.Bytes;
  switch (Raw.Tag) {
    case vaWString:
      for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        std::uint32_t c =
            static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
        // A high surrogate joins the next unit if that is a low one: D83D DE00 becomes 1F600. An
        // unpaired one stays a unit of its own, so it can be written as #55357 and come back
        // unchanged.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < b.size()) {
          std::uint32_t d =
              static_cast<unsigned char>(b[i + 2]) | (static_cast<unsigned char>(b[i + 3]) << 8);
          if (d >= 0xDC00 && d <= 0xDFFF) {
            units.push_back({0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00), false});
            i += 2;
            continue;
          }
        }
        units.push_back({c, false});
      }
      break;
    case vaUTF8String:
      for (std::size_t i = 0; i < b.size();) {
        // A byte that starts no valid sequence becomes a raw unit and decoding resumes at the very
        // next byte, so one bad byte does not spoil the characters after it.
        if (auto cp = decodeUtf8(b, i))
          units.push_back({*cp, false});
        else
          units.push_back({static_cast<unsigned char>(b[i++]), true});
      }
      break;
    default:
      for (unsigned char c : b) units.push_back({c, false});
  }
  return units;
}

// Decides what may stand inside quotes; the rest is escaped. In 8-bit strings that is 0x20 to
// 0x7E, since a higher byte is shown as its number and not as a character.
bool printable(std::uint32_t c, bool eightBit) {
  if (c < 0x20 || c == 0x7F) return false;
  if (eightBit) return c < 0x7F;
  if (c >= 0x80 && c < 0xA0) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return true;
}

// Tries the text without a prefix first: the units are built back as the parser would build them,
// and a prefix is added if the tag or the bytes come out different. This follows EncodeString's
// choice without repeating its rules here.
std::string renderString(const TRawString& Raw) {
  std::vector<Unit> units = unitsOf(Raw);
  const bool eightBit = Raw.Tag == vaString || Raw.Tag == vaLString;
  std::string out;
  auto same = [&](const std::optional<TRawString>& r) {
    return r && r->Tag == Raw.Tag && r->Bytes == Raw.Bytes;
  };
  if (!same(buildString(0, units))) {
    switch (Raw.Tag) {
      case vaString:
        out += 's';
        break;
      case vaLString:
        out += 'l';
        break;
      case vaWString:
        out += 'w';
        break;
      default:
        out += 'u';
        break;
    }
  }
  bool open = false;
  for (const Unit& u : units) {
    if (!u.rawByte && printable(u.value, eightBit)) {
      if (!open) out += '\'', open = true;
      if (u.value == '\'')
        out += "''";
      else
        printsys::AppendUtf8(out, u.value);
      continue;
    }
    // A run is closed just before an escape or at the end, so two quoted runs never touch. If they
    // did, the closing and opening quotes would be read back as one doubled quote.
    if (open) out += '\'', open = false;
    if (u.rawByte) {
      static const char hex[] = "0123456789ABCDEF";
      out += "#$";
      out += hex[u.value >> 4];
      out += hex[u.value & 15];
    } else {
      out += '#' + std::to_string(u.value);
    }
  }
  if (open) out += '\'';
  // Without units no quotes were written, and the parser would find no value after the equals
  // sign.
  if (units.empty()) out += "''";
  return out;
}

// A name the text form can carry bare: letters, digits, '_' and '.', and any
// non-ASCII UTF-8.
bool plainName(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) return false;
  return !std::isdigit(static_cast<unsigned char>(s[0]));
}

// ------------------------------------------------------------ binary to text

// Says a component stream as text; see the header for the form.
class TextSink : public TObjectSink {
 public:
  std::string Take() { return std::move(out_); }

  void InputAt(std::int64_t Offset) override { at_ = Offset; }
  void WriteSignature() override {}

  void WriteComponentHeader(const std::string& ClassName, const std::string& Name) override {
    if (!plainName(ClassName)) fail("The class name cannot be written as text", at_);
    // The name follows the class name's length byte and bytes.
    if (!Name.empty() && !plainName(Name))
      fail("The component name cannot be written as text",
           at_ + 1 + static_cast<std::int64_t>(ClassName.size()));
    indent(depth_);
    out_ += "object ";
    out_ += Name.empty() ? ClassName : Name + ": " + ClassName;
    out_ += '\n';
    ++depth_;
  }

  void WritePropertyName(const std::string& Name) override {
    if (!plainName(Name)) fail("The property name cannot be written as text", at_);
    indent(depth_);
    out_ += Name + " = ";
  }

  // The text needs no marker here, because the next "object" or "end" shows that the properties
  // are over.
  void EndProperties() override {}

  void EndComponents() override {
    --depth_;
    indent(depth_);
    out_ += "end\n";
  }

  // A list's items go on their own lines below it.
  void WriteListBegin() override {
    // Called before the list is counted, so a nested bracket is indented as an item of the outer
    // list. WriteListEnd counts down first, so that closing the outermost list also ends the
    // property's line.
    beginValue();
    out_ += '(';
    ++lists_;
  }

  void WriteListEnd() override {
    --lists_;
    out_ += ')';
    endValue();
  }

  void WriteRawInteger(TValueType Tag, std::int32_t Value) override {
    beginValue();
    // A plain number is read back into the smallest tag that holds it, so a wider stored tag must
    // be spelled out. A 5 stored as vaInt16 becomes Int16(5), while 200 in vaInt16 stays 200
    // because vaInt8 ends at 127.
    const TValueType smallest = Value >= -128 && Value <= 127       ? vaInt8
                                : Value >= -32768 && Value <= 32767 ? vaInt16
                                                                    : vaInt32;
    if (Tag == smallest)
      out_ += std::to_string(Value);
    else
      out_ += (Tag == vaInt16 ? "Int16(" : "Int32(") + std::to_string(Value) + ")";
    endValue();
  }

  void WriteString(const TRawString& Raw) override {
    beginValue();
    out_ += renderString(Raw);
    endValue();
  }

  void WriteBinary(const void* Bytes, std::uint32_t Count) override {
    beginValue();
    static const char hex[] = "0123456789ABCDEF";
    const auto* b = static_cast<const std::uint8_t*>(Bytes);
    out_ += '{';
    for (std::uint32_t i = 0; i < Count; ++i) {
      if (i % 32 == 0) {
        out_ += '\n';
        indent(depth_ + lists_ + 1);
      }
      out_ += hex[b[i] >> 4];
      out_ += hex[b[i] & 15];
    }
    out_ += '}';
    endValue();
  }

 private:
  [[noreturn]] static void fail(const std::string& Message, std::int64_t At) {
    throw EReadError(FromUtf8(Message + " at byte " + std::to_string(At)));
  }
  void indent(int depth) { out_.append(2 * static_cast<std::size_t>(depth), ' '); }
  void beginValue() {
    if (lists_ == 0) return;
    out_ += '\n';
    indent(depth_ + lists_);
  }
  void endValue() {
    if (lists_ == 0) out_ += '\n';  // the property's line ends
  }

  std::string out_;
  std::int64_t at_ = 0;
  int depth_ = 0;  // components open
  int lists_ = 0;  // lists open in the current value
};

std::string binaryToText(TStream& In) {
  TBinaryObjectReader reader(In);
  TextSink text;
  CopyObject(reader, text);
  return text.Take();
}

// ------------------------------------------------------------ text to binary

class TextToBinary {
 public:
  // Keeps references to both arguments, so the text and the sink must outlive the parser.
  TextToBinary(const std::string& Text, TObjectSink& Out) : s_(Text), w_(Out) {}

  // Parses and writes in one pass, so when a fault is found the sink has already received what
  // came before it.
  void Run() {
    w_.WriteSignature();
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) p_ = 3;  // a byte-order mark some editors add
    skipSpace();
    object(0);
    skipSpace();
    if (p_ < s_.size()) fail("text after the final 'end'");
  }

 private:
  [[noreturn]] void fail(const std::string& message) {
    throw EFilerError(FromUtf8("Line " + std::to_string(line_) + ": " + message));
  }

  void skipSpace() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      // Newlines are counted where they are consumed: here and in the loop for binary values. A
      // quoted string cannot contain one, so the count in messages stays right.
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++p_;
    }
  }

  bool nameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80; }

  std::string name(const char* what) {
    skipSpace();
    std::size_t start = p_;
    while (p_ < s_.size() && nameChar(static_cast<unsigned char>(s_[p_]))) ++p_;
    if (p_ == start) fail(std::string("expected ") + what);
    return s_.substr(start, p_ - start);
  }

  // Matches a whole word and leaves it unread, so a name such as "ended" is not taken for "end".
  bool peekWord(const char* word) {
    skipSpace();
    std::size_t n = std::strlen(word);
    if (s_.compare(p_, n, word) != 0) return false;
    return p_ + n == s_.size() || !nameChar(static_cast<unsigned char>(s_[p_ + n]));
  }

  // A name followed by '=': a property, even one called "end" or "object".
  bool propertyAhead() {
    skipSpace();
    std::size_t q = p_;
    while (q < s_.size() && nameChar(static_cast<unsigned char>(s_[q]))) ++q;
    if (q == p_) return false;
    while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t')) ++q;
    return q < s_.size() && s_[q] == '=';
  }

  void expect(char c) {
    skipSpace();
    if (p_ >= s_.size() || s_[p_] != c) fail(std::string("expected '") + c + "'");
    ++p_;
  }

  void object(int depth) {
    if (depth > kMaxDepth) fail("objects nested too deeply");
    if (!peekWord("object")) fail("expected 'object'");
    p_ += 6;
    std::string first = name("a component name or class name");
    skipSpace();
    std::string nm, cls = first;
    if (p_ < s_.size() && s_[p_] == ':') {
      ++p_;
      nm = first;
      cls = name("a class name");
    }
    w_.WriteComponentHeader(cls, nm);
    // Text that stops too early also enters this loop, and name() then reports the missing 'end'.
    while (propertyAhead() || (!peekWord("end") && !peekWord("object"))) {
      std::string prop = name("a property name or 'end'");
      if (prop.size() > 255) fail("property name longer than 255 bytes");
      w_.WritePropertyName(prop);
      expect('=');
      value(0);
    }
    w_.EndProperties();
    while (peekWord("object")) object(depth + 1);
    if (!peekWord("end")) fail("expected 'end'");
    p_ += 3;
    w_.EndComponents();
  }

  void value(int listDepth) {
    skipSpace();
    if (p_ >= s_.size()) fail("expected a value");
    char c = s_[p_];
    if (c == '(') {
      if (listDepth > kMaxDepth) fail("lists nested too deeply");
      ++p_;
      w_.WriteListBegin();
      // Items need no separator. If the text ends inside the list, the nested call raises the
      // error, so the loop cannot run on.
      for (;;) {
        skipSpace();
        if (p_ < s_.size() && s_[p_] == ')') break;
        value(listDepth + 1);
      }
      ++p_;
      w_.WriteListEnd();
      return;
    }
    if (c == '{') {
      ++p_;
      std::vector<std::uint8_t> bytes;
      // Holds the first digit of a pair, or -1 when none is waiting, so a pair may be split across
      // lines. In DC00 the D waits as 13, and the C completes it to 13 * 16 + 12 = 220.
      int half = -1;
      for (;; ++p_) {
        if (p_ >= s_.size()) fail("binary value without '}'");
        char h = s_[p_];
        if (h == '}') break;
        if (h == '\n') ++line_;
        if (h == ' ' || h == '\t' || h == '\r' || h == '\n') continue;
        int v = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                : (h >= 'A' && h <= 'F')                    ? h - 'A' + 10
                : (h >= 'a' && h <= 'f')                    ? h - 'a' + 10
                                                            : -1;
        if (v < 0) fail("bad hexadecimal digit in a binary value");
        if (half < 0)
          half = v;
        else
          bytes.push_back(static_cast<std::uint8_t>(half << 4 | v)), half = -1;
      }
      ++p_;
      if (half >= 0) fail("odd number of hexadecimal digits in a binary value");
      w_.WriteBinary(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      return;
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      w_.WriteInteger(integer(INT32_MIN, INT32_MAX));
      return;
    }
    // The bracket is part of the word compared, so no space may stand before it, though space
    // inside the brackets is allowed. The tag is kept even if a smaller one would do.
    for (auto [word, tag, lo, hi] :
         {std::tuple{"Int16(", vaInt16, -32768L, 32767L},
          std::tuple{"Int32(", vaInt32, long{INT32_MIN}, long{INT32_MAX}}}) {
      if (s_.compare(p_, 6, word) != 0) continue;
      p_ += 6;
      skipSpace();
      const std::int32_t v = integer(lo, hi);
      expect(')');
      w_.WriteRawInteger(tag, v);
      return;
    }
    char prefix = 0;
    if ((c == 's' || c == 'l' || c == 'w' || c == 'u') && p_ + 1 < s_.size() &&
        (s_[p_ + 1] == '\'' || s_[p_ + 1] == '#')) {
      prefix = c;
      ++p_;
    } else if (c != '\'' && c != '#') {
      fail("expected a value");
    }
    std::vector<Unit> units = literal();
    auto raw = buildString(prefix, units);
    if (!raw) fail("string does not fit its tag");
    w_.WriteString(*raw);
  }

  std::int32_t integer(long Lo, long Hi) {
    std::size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    std::string digits = s_.substr(start, p_ - start);
    // The length is limited before stoll so that a long run of digits gives this error and not a
    // library exception. Twelve characters leave room for -2147483648, which has eleven.
    if (digits.empty() || digits == "-" || digits.size() > 12) fail("bad integer");
    long long v = std::stoll(digits);
    if (v < Lo || v > Hi) fail("integer out of range");
    return static_cast<std::int32_t>(v);
  }

  // Joins quoted runs and escapes that stand directly next to each other: 'a'#13'b' gives the
  // units 97, 13 and 98. Any other character, a space included, ends the literal. An empty pair of
  // quotes gives no units.
  std::vector<Unit> literal() {
    std::vector<Unit> units;
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == '\'') {
        ++p_;
        for (;;) {
          if (p_ >= s_.size() || s_[p_] == '\n') fail("unterminated string");
          if (s_[p_] == '\'') {
            if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
              units.push_back({'\'', false});
              p_ += 2;
              continue;
            }
            ++p_;
            break;
          }
          auto cp = decodeUtf8(s_, p_);
          if (!cp) fail("text is not UTF-8");
          units.push_back({*cp, false});
        }
      } else if (c == '#') {
        ++p_;
        if (p_ < s_.size() && s_[p_] == '$') {
          ++p_;
          std::size_t start = p_;
          while (p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
          // The loop takes in all hexadecimal digits that follow, so #$414 is refused and not read
          // as a byte and a 4.
          if (p_ - start != 2) fail("#$ takes two hexadecimal digits");
          units.push_back(
              {static_cast<std::uint32_t>(std::stoul(s_.substr(start, 2), nullptr, 16)), true});
        } else {
          std::size_t start = p_;
          while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
          // Seven digits are enough for 1114111, the highest code, and keep stoul from
          // overflowing. Surrogate codes pass here and are judged by buildString.
          if (p_ == start || p_ - start > 7) fail("bad character code after '#'");
          unsigned long v = std::stoul(s_.substr(start, p_ - start));
          if (v > 0x10FFFF) fail("character code out of range");
          units.push_back({static_cast<std::uint32_t>(v), false});
        }
      } else {
        break;
      }
    }
    return units;
  }

  const std::string& s_;
  std::size_t p_ = 0;
  int line_ = 1;
  TObjectSink& w_;
};

}  // namespace

bool IsBinaryForm(const std::vector<std::uint8_t>& Bytes) {
  return Bytes.size() >= 4 && std::memcmp(Bytes.data(), kFilerSignature, 4) == 0;
}

std::string ObjectBinaryToText(const std::vector<std::uint8_t>& Binary) {
  TMemoryStream in(Binary);
  return binaryToText(in);
}

std::vector<std::uint8_t> ObjectTextToBinary(const std::string& Text) {
  TMemoryStream out;
  TBinaryObjectWriter binary(out);
  TextToBinary(Text, binary).Run();
  return out.Bytes();
}

// Output is written after the whole conversion has succeeded; in the other direction, bytes reach
// Output while the text is still being parsed.
void ObjectBinaryToText(TStream& Input, TStream& Output) {
  std::string text = binaryToText(Input);
  Output.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void ObjectTextToBinary(TStream& Input, TStream& Output) {
  std::int64_t n = Input.Remaining();
  std::string text(static_cast<std::size_t>(n), '\0');
  Input.ReadBuffer(text.data(), n);
  TBinaryObjectWriter binary(Output);
  TextToBinary(text, binary).Run();
}

}  // namespace framework
