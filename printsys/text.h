// UTF-8 / UTF-16 conversion at the print system's edges (JSON, files, libraries).
#pragma once

#include <string>
#include <string_view>

namespace printsys {

// Ill-formed input becomes U+FFFD, never an exception.
std::u16string Utf8ToUtf16(std::string_view Utf8);
std::string Utf16ToUtf8(std::u16string_view Utf16);
// Appends the UTF-8 bytes of one code point (at most U+10FFFF).
void AppendUtf8(std::string& Out, char32_t CodePoint);
// True when Bytes is well-formed UTF-8.
bool IsValidUtf8(std::string_view Bytes);
// The text of a fixed slot up to its first NUL (the whole slot when none).
std::u16string SlotText(const char16_t* Slot, std::size_t SlotLength);
// A and B compared as the print system's names and keywords compare: ASCII
// letters without regard to case, whatever the locale (strcasecmp follows
// it, and in a Turkish one "I" is no capital "i"); <0, 0 or >0.
int AsciiCaseCompare(std::string_view A, std::string_view B);

}  // namespace printsys
