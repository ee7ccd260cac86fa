/*
 * Converts between the framework's UTF-16 strings and UTF-8, which its exceptions and number
 * formatting build on.
 */
#include "framework/SysUtils.h"

#include "printsys/text.h"

namespace framework {

String FromUtf8(std::string_view Utf8) { return printsys::Utf8ToUtf16(Utf8); }
std::string ToUtf8(std::u16string_view Text) { return printsys::Utf16ToUtf8(Text); }

String UpperCaseAscii(std::u16string_view Text) {
  String out(Text);
  // The range test keeps the subtraction of 32 to ASCII: u'a' (97) becomes u'A' (65).
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  return out;
}

String IntToStr(long long Value) { return FromUtf8(std::to_string(Value)); }

// what() yields the UTF-8 copy, Message() the original UTF-16.
Exception::Exception(const String& Message)
    : std::runtime_error(ToUtf8(Message)), message_(Message) {}

}  // namespace framework
