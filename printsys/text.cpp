/*
 * Converts between UTF-8 and UTF-16, checks UTF-8, reads fixed-length text slots and compares text
 * without regard to ASCII case. decodeUtf8 is the one decoder: Utf8ToUtf16 replaces each fault it
 * reports with U+FFFD, while IsValidUtf8 stops at the first, so both agree on what is ill-formed.
 * Utf16ToUtf8 joins surrogate pairs and passes each code point to AppendUtf8.
 */
#include "printsys/text.h"

#include <cstdint>

namespace printsys {
namespace {

// Decodes one code point at Bytes[i], advancing i; -1 when ill-formed.
long decodeUtf8(std::string_view Bytes, std::size_t& i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(Bytes[k]); };
  unsigned char b0 = at(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  long cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
    // The smallest code point that needs this length; a smaller result is an overlong form. C0 80
    // decodes to 0, below 0x80, and is refused.
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= Bytes.size() || (at(i + k) & 0xC0) != 0x80) {
      // Skips only the bytes accepted so far, so the byte that broke the sequence is decoded
      // afresh: E2 41 gives one fault and then "A".
      i += k;
      return -1;
    }
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  i += extra + 1;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view Utf8) {
  std::u16string out;
  out.reserve(Utf8.size());
  std::size_t i = 0;
  while (i < Utf8.size()) {
    long cp = decodeUtf8(Utf8, i);
    if (cp < 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its top ten bits give D83D and its low ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view Utf16) {
  std::string out;
  out.reserve(Utf16.size());
  for (std::size_t i = 0; i < Utf16.size(); ++i) {
    std::uint32_t cp = Utf16[i];
    // The length test comes before the look at the next unit, so a high surrogate at the very end
    // counts as a lone one.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Utf16.size() && Utf16[i + 1] >= 0xDC00 &&
        Utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(out, cp);
  }
  return out;
}

void AppendUtf8(std::string& Out, char32_t CodePoint) {
  const std::uint32_t cp = CodePoint;
  if (cp < 0x80) {
    Out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    Out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view Bytes) {
  std::size_t i = 0;
  while (i < Bytes.size())
    if (decodeUtf8(Bytes, i) < 0) return false;
  return true;
}

std::u16string SlotText(const char16_t* Slot, std::size_t SlotLength) {
  std::size_t n = 0;
  while (n < SlotLength && Slot[n] != 0) ++n;
  return std::u16string(Slot, n);
}

int AsciiCaseCompare(std::string_view A, std::string_view B) {
  auto lower = [](char c) {
    // Unsigned, so bytes from 0x80 up sort after ASCII whether or not char is signed.
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
  };
  for (std::size_t i = 0; i < A.size() && i < B.size(); ++i)
    if (lower(A[i]) != lower(B[i])) return lower(A[i]) < lower(B[i]) ? -1 : 1;
  // With one text a prefix of the other, the shorter sorts first.
  return A.size() == B.size() ? 0 : A.size() < B.size() ? -1 : 1;
}

}  // namespace printsys
