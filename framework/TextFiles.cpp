#include "framework/TextFiles.h"

#include <unicode/ucnv.h>
#include <unicode/uvernum.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "framework/Classes.h"
#include "framework/icu_lazy.h"
#include "printsys/lazy.h"
#include "printsys/text.h"

// ICU is loaded only when a file needs converting from Shift-JIS.

namespace framework {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

String utf16(std::string_view bytes, bool bigEndian) {
  String out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
  if (bytes.size() % 2) out.push_back(u'\uFFFD');  // a lone last byte
  return out;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ZM_LAZY(ZM_SONAME_ICUUC, ucnv_close)(c); }
};

String shiftJis(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU's "windows-31j" is code page 932: Shift-JIS with the vendor extensions
  // files written on Windows contain.
  std::unique_ptr<UConverter, ConverterCloser> conv(
      ZM_LAZY(ZM_SONAME_ICUUC, ucnv_open)("windows-31j", &status));
  if (U_FAILURE(status)) throw EReadError(u"The Shift-JIS converter is not available");
  String out(bytes.size() + 1, u'\0');
  int32_t n = ZM_LAZY(ZM_SONAME_ICUUC, ucnv_toUChars)(
      conv.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
      static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) throw EReadError(u"The text cannot be converted from Shift-JIS");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

String DecodeText(std::string_view Bytes) {
  if (startsWith(Bytes, "\xEF\xBB\xBF")) return printsys::Utf8ToUtf16(Bytes.substr(3));
  if (startsWith(Bytes, "\xFF\xFE")) return utf16(Bytes.substr(2), false);
  if (startsWith(Bytes, "\xFE\xFF")) return utf16(Bytes.substr(2), true);
  if (printsys::IsValidUtf8(Bytes)) return printsys::Utf8ToUtf16(Bytes);
  return shiftJis(Bytes);
}

String LoadTextFile(const String& FileName) {
  const std::string path = ToUtf8(FileName);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    throw EFOpenError(u"Cannot open file \"" + FileName + u"\". " + FromUtf8(std::strerror(err)));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw EReadError(u"Cannot read file \"" + FileName + u"\"");
  return DecodeText(bytes.str());
}

String ExpandFileName(const String& FileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(ToUtf8(FileName)), ec);
  return FromUtf8(p.lexically_normal().string());
}

void TStringList::LoadFromFile(const String& FileName) { Text(LoadTextFile(FileName)); }

}  // namespace framework
