#include "framework/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "framework/Classes.h"
#include "framework/icu_lazy.h"
#include "printsys/lazy.h"
#include "printsys/text.h"

// ICU is loaded only when a file is not UTF-8 or UTF-16, or an encoding is
// named.

namespace framework {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr const char* kCp932 = "windows-31j";  // ICU's code page 932

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// The offset of the first byte of Bytes that does not belong to a
// well-formed UTF-8 sequence (overlong forms, surrogates and code points
// past U+10FFFF are not); npos when there is none.
std::size_t firstInvalidUtf8(std::string_view Bytes) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(Bytes[k]); };
  std::size_t i = 0;
  while (i < Bytes.size()) {
    const unsigned char b0 = at(i);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned long cp, min;
    if ((b0 & 0xE0) == 0xC0) {
      extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      return i;
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= Bytes.size() || (at(i + k) & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += extra + 1;
  }
  return npos;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ZM_LAZY(ZM_SONAME_ICUUC, ucnv_close)(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Name's converter; null when ICU has none of that name.
Converter openConverter(const std::string& Name) {
  UErrorCode status = U_ZERO_ERROR;
  // An empty name would give ICU's default converter, not one the user chose.
  if (Name.empty() || Name.find('\0') != std::string::npos) return nullptr;
  Converter c(ZM_LAZY(ZM_SONAME_ICUUC, ucnv_open)(Name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return c;
}

// Invalid input reads as U+FFFD whatever the converter's own substitute
// (some give U+001A).
void substituteReplacement(const void*, UConverterToUnicodeArgs* Args, const char*, int32_t,
                           UConverterCallbackReason Reason, UErrorCode* Error) {
  if (Reason > UCNV_IRREGULAR) return;  // resetting, closing, cloning
  *Error = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_cbToUWriteUChars)(Args, &replacement, 1, 0, Error);
}

// Name's converter reading invalid input as U+FFFD; raises when there is none.
Converter replacingConverter(const std::string& Name) {
  Converter c = openConverter(Name);
  if (!c) throw EConvertError(u"no text encoding is called \"" + FromUtf8(Name) + u"\"");
  UErrorCode status = U_ZERO_ERROR;
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_setToUCallBack)
  (c.get(), substituteReplacement, nullptr, nullptr, nullptr, &status);
  return c;
}

// Where the first byte of Bytes that Conv cannot read lies (npos: none), and
// whether the text holds a private-use character.
std::size_t firstInvalidFor(UConverter* Conv, std::string_view Bytes, bool* PrivateUse) {
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_reset)(Conv);
  UErrorCode status = U_ZERO_ERROR;
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_setToUCallBack)
  (Conv, ZM_LAZY(ZM_SONAME_ICUUC, UCNV_TO_U_CALLBACK_STOP), nullptr, nullptr, nullptr, &status);
  if (PrivateUse) *PrivateUse = false;
  const char* src = Bytes.data();
  const char* end = src + Bytes.size();
  UChar buffer[4096];
  for (;;) {
    UChar* out = buffer;
    status = U_ZERO_ERROR;
    ZM_LAZY(ZM_SONAME_ICUUC, ucnv_toUnicode)
    (Conv, &out, buffer + 4096, &src, end, nullptr, true, &status);
    if (PrivateUse)
      for (const UChar* c = buffer; c < out; ++c)
        if (*c >= 0xE000 && *c <= 0xF8FF) *PrivateUse = true;
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_SUCCESS(status)) return npos;
    char bad[32];
    int8_t length = sizeof bad;
    UErrorCode ignored = U_ZERO_ERROR;
    ZM_LAZY(ZM_SONAME_ICUUC, ucnv_getInvalidChars)(Conv, bad, &length, &ignored);
    const std::size_t consumed = static_cast<std::size_t>(src - Bytes.data());
    return consumed >= static_cast<std::size_t>(length) ? consumed - length : 0;
  }
}

String utf16Units(std::string_view Bytes, bool BigEndian) {
  String out;
  out.reserve(Bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(Bytes[i]), b = static_cast<unsigned char>(Bytes[i + 1]);
    out.push_back(static_cast<char16_t>(BigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
  if (Bytes.size() % 2) out.push_back(u'\uFFFD');  // a lone last byte
  return out;
}

std::string why(int Error) { return std::strerror(Error); }

class Descriptor {
 public:
  explicit Descriptor(int Fd) : fd_(Fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What a file of this type is when it is no text file; null when it may be read.
const char16_t* notText(mode_t Mode) {
  if (S_ISDIR(Mode)) return u"a folder";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return u"a device";
  if (S_ISSOCK(Mode)) return u"a socket";
  if (!S_ISREG(Mode) && !S_ISFIFO(Mode)) return u"not a regular file";
  return nullptr;
}

// What: the file as errors name it ("file \"a.txt\"", "standard input").
String tooLarge(const String& What, std::size_t Cap) {
  return What + u" holds more than " + FromUtf8(std::to_string(Cap >> 20)) +
         u" MiB; a text file may hold at most that";
}

// Reads Fd to its end, Already bytes read before; more than Cap is refused.
std::string readAll(int Fd, const String& What, std::size_t Cap, std::size_t Expected,
                    std::string Already = {}) {
  std::string bytes = std::move(Already);
  // A regular file's size is known: one allocation of it, so memory stays
  // near the file's size.
  constexpr std::size_t kStep = 1 << 16;
  if (Expected > 0) bytes.reserve(std::min(Expected, Cap) + kStep);
  for (;;) {
    if (bytes.size() > Cap) throw EReadError(tooLarge(What, Cap));
    const std::size_t at = bytes.size();
    bytes.resize(at + kStep);
    const ssize_t n = ::read(Fd, bytes.data() + at, kStep);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) {
      const int err = errno;
      throw EReadError(u"Cannot read " + What + u". " + FromUtf8(why(err)));
    }
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  if (bytes.size() > Cap) throw EReadError(tooLarge(What, Cap));
  return bytes;
}

}  // namespace

TextEncoding ChooseEncoding(std::string_view Bytes) {
  TextEncoding e;
  if (startsWith(Bytes, "\xEF\xBB\xBF")) {
    e.skip = 3;
    const std::size_t bad = firstInvalidUtf8(Bytes.substr(3));
    if (bad != npos) e.firstInvalid = bad + 3;
    return e;
  }
  if (startsWith(Bytes, "\xFF\xFE") || startsWith(Bytes, "\xFE\xFF")) {
    e.kind = Bytes[0] == '\xFF' ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
    e.skip = 2;
    if (Bytes.size() % 2) e.firstInvalid = Bytes.size() - 1;
    return e;
  }
  const std::size_t bad = firstInvalidUtf8(Bytes);
  if (bad == npos) return e;
  // Code page 932 only when every byte reads as it: a file in another
  // encoding often has stretches that would, and would print as nonsense.
  // Its user-defined characters read as private-use ones, which no font
  // draws; a text holding them is taken for another encoding.
  if (Converter c = openConverter(kCp932)) {
    bool privateUse = false;
    if (firstInvalidFor(c.get(), Bytes, &privateUse) == npos && !privateUse) {
      e.kind = TextEncoding::Converter;
      e.converter = kCp932;
      return e;
    }
  }
  e.firstInvalid = bad;
  return e;
}

TextEncoding NamedEncoding(std::string_view Bytes, const std::string& Name) {
  Converter c = openConverter(Name);
  if (!c) throw EConvertError(u"no text encoding is called \"" + FromUtf8(Name) + u"\"");
  TextEncoding e;
  e.kind = TextEncoding::Converter;
  e.converter = Name;
  e.firstInvalid = firstInvalidFor(c.get(), Bytes, nullptr);
  return e;
}

String EncodingWarning(const TextEncoding& Encoding, const String& Name) {
  if (Encoding.firstInvalid == npos) return String();
  String what;
  switch (Encoding.kind) {
    case TextEncoding::Utf8:
      what = u"UTF-8";
      break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
      what = u"UTF-16 (it ends in half a character)";
      break;
    case TextEncoding::Converter:
      what = FromUtf8(Encoding.converter);
      break;
  }
  return u"\"" + Name + u"\" is not valid " + what + u": its first invalid byte is at offset " +
         FromUtf8(std::to_string(Encoding.firstInvalid)) +
         u"; each invalid sequence reads as U+FFFD";
}

TextLines::TextLines(std::string_view Bytes, const TextEncoding& Encoding)
    : bytes_(Bytes), encoding_(Encoding), pos_(std::min(Encoding.skip, Bytes.size())) {
  if (encoding_.kind == TextEncoding::Converter)
    converter_ = replacingConverter(encoding_.converter).release();
}

TextLines::~TextLines() {
  if (converter_) ConverterCloser()(converter_);
}

bool TextLines::Next(String& Line) {
  if (encoding_.kind == TextEncoding::Converter) return nextConverted(Line);
  if (encoding_.kind == TextEncoding::Utf8) {
    // CR and LF never occur inside a UTF-8 sequence, and an invalid sequence
    // ends before one: a line decodes alone as it would in the whole.
    if (pos_ >= bytes_.size()) return false;
    std::size_t end = pos_;
    while (end < bytes_.size() && bytes_[end] != '\r' && bytes_[end] != '\n') ++end;
    Line = printsys::Utf8ToUtf16(bytes_.substr(pos_, end - pos_));
    pos_ = end + 1;
    if (end < bytes_.size() && bytes_[end] == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n')
      ++pos_;
    return true;
  }
  // UTF-16, a unit at a time.
  const bool big = encoding_.kind == TextEncoding::Utf16Be;
  if (pos_ >= bytes_.size()) return false;
  auto unit = [&](std::size_t at) -> char16_t {
    if (at + 1 >= bytes_.size()) return u'\uFFFD';
    auto a = static_cast<unsigned char>(bytes_[at]), b = static_cast<unsigned char>(bytes_[at + 1]);
    return static_cast<char16_t>(big ? (a << 8 | b) : (b << 8 | a));
  };
  std::size_t end = pos_;
  while (end < bytes_.size() && unit(end) != u'\r' && unit(end) != u'\n') end += 2;
  Line = utf16Units(bytes_.substr(pos_, std::min(end, bytes_.size()) - pos_), big);
  if (end >= bytes_.size()) {
    pos_ = bytes_.size();
    return true;
  }
  const bool cr = unit(end) == u'\r';
  pos_ = end + 2;
  if (cr && pos_ < bytes_.size() && unit(pos_) == u'\n') pos_ += 2;
  return true;
}

void TextLines::convertMore() {
  // Converted text that was handed out goes before more is added.
  pending_.erase(0, head_);
  scanned_ -= head_;
  head_ = 0;
  constexpr std::size_t kChunk = 1 << 16;
  const std::size_t at = pending_.size();
  const bool first = pos_ == encoding_.skip && at == 0;
  pending_.resize(at + kChunk);
  UChar* out = reinterpret_cast<UChar*>(pending_.data() + at);
  const char* src = bytes_.data() + pos_;
  UErrorCode status = U_ZERO_ERROR;
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_toUnicode)
  (converter_, &out, out + kChunk, &src, bytes_.data() + bytes_.size(), nullptr, true, &status);
  pending_.resize(static_cast<std::size_t>(out - reinterpret_cast<UChar*>(pending_.data())));
  pos_ = static_cast<std::size_t>(src - bytes_.data());
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
  } else {
    converted_ = true;
  }
  if (U_FAILURE(status)) throw EReadError(u"The text cannot be converted");
  // A byte-order mark the converter kept is not part of the text.
  if (first && !pending_.empty() && pending_[0] == u'\uFEFF') pending_.erase(0, 1);
}

bool TextLines::nextConverted(String& Line) {
  for (;;) {
    std::size_t i = std::max(head_, scanned_);
    while (i < pending_.size() && pending_[i] != u'\r' && pending_[i] != u'\n') ++i;
    scanned_ = i;
    if (i < pending_.size()) {
      // A CR at the end of what is converted may be the first half of CR LF.
      if (pending_[i] == u'\r' && i + 1 == pending_.size() && !converted_) {
        convertMore();
        continue;
      }
      Line.assign(pending_, head_, i - head_);
      head_ = i + 1;
      if (pending_[i] == u'\r' && head_ < pending_.size() && pending_[head_] == u'\n') ++head_;
      scanned_ = head_;
      return true;
    }
    if (!converted_) {
      convertMore();
      continue;
    }
    if (head_ >= pending_.size()) return false;
    Line.assign(pending_, head_, String::npos);
    head_ = scanned_ = pending_.size();
    return true;
  }
}

String DecodeText(std::string_view Bytes) { return DecodeText(Bytes, ChooseEncoding(Bytes)); }

String DecodeText(std::string_view Bytes, const TextEncoding& Encoding) {
  const std::string_view body = Bytes.substr(std::min(Encoding.skip, Bytes.size()));
  switch (Encoding.kind) {
    case TextEncoding::Utf8:
      return printsys::Utf8ToUtf16(body);
    case TextEncoding::Utf16Le:
      return utf16Units(body, false);
    case TextEncoding::Utf16Be:
      return utf16Units(body, true);
    case TextEncoding::Converter:
      break;
  }
  Converter c = replacingConverter(Encoding.converter);
  String out(body.size() + 1, u'\0');
  const char* src = body.data();
  std::size_t done = 0;
  for (;;) {
    UChar* target = out.data() + done;
    UErrorCode status = U_ZERO_ERROR;
    ZM_LAZY(ZM_SONAME_ICUUC, ucnv_toUnicode)
    (c.get(), &target, out.data() + out.size(), &src, body.data() + body.size(), nullptr, true,
     &status);
    done = static_cast<std::size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2);
      continue;
    }
    if (U_FAILURE(status)) throw EReadError(u"The text cannot be converted");
    break;
  }
  out.resize(done);
  // A byte-order mark the converter kept is not part of the text.
  if (!out.empty() && out[0] == u'\uFEFF') out.erase(0, 1);
  return out;
}

std::string ReadTextBytes(const String& FileName, std::size_t Cap) {
  const std::string path = ToUtf8(FileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    throw EFOpenError(u"Cannot open file \"" + FileName + u"\". " + FromUtf8(why(err)));
  }
  if (const char16_t* kind = notText(st.st_mode))
    throw EFOpenError(u"\"" + FileName + u"\" is " + kind + u", not a text file");
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > Cap)
    throw EReadError(tooLarge(u"file \"" + FileName + u"\"", Cap));
  // Not blocking: opening a named pipe nobody writes to would wait.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    throw EFOpenError(u"Cannot open file \"" + FileName + u"\". " + FromUtf8(why(err)));
  }
  // What was opened is what is read, whatever took the name meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    const int err = errno;
    throw EReadError(u"Cannot read file \"" + FileName + u"\". " + FromUtf8(why(err)));
  }
  if (const char16_t* kind = notText(st.st_mode))
    throw EFOpenError(u"\"" + FileName + u"\" is " + kind + u", not a text file");
  std::string first;
  if (S_ISFIFO(st.st_mode)) {
    // An empty pipe without a writer reads as its end; with one, as "try
    // again". A writer waiting to open it counts once we have it open.
    char c;
    ssize_t n;
    while ((n = ::read(fd.get(), &c, 1)) < 0 && errno == EINTR) {
    }
    if (n == 0) throw EFOpenError(u"\"" + FileName + u"\" is a named pipe nobody is writing to");
    if (n < 0 && errno != EAGAIN) {
      const int err = errno;
      throw EReadError(u"Cannot read file \"" + FileName + u"\". " + FromUtf8(why(err)));
    }
    if (n == 1) first.assign(1, c);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return readAll(fd.get(), u"file \"" + FileName + u"\"", Cap,
                 S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0, std::move(first));
}

std::string ReadTextStream(int Descriptor, const String& Name, std::size_t Cap) {
  struct stat st {};
  if (::fstat(Descriptor, &st) != 0) {
    const int err = errno;
    throw EReadError(u"Cannot read " + Name + u". " + FromUtf8(why(err)));
  }
  if (S_ISDIR(st.st_mode)) throw EFOpenError(Name + u" is a folder, not a text file");
  return readAll(Descriptor, Name, Cap,
                 S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0);
}

String LoadTextFile(const String& FileName, String* Warning) {
  const std::string bytes = ReadTextBytes(FileName);
  const TextEncoding encoding = ChooseEncoding(bytes);
  if (Warning) *Warning = EncodingWarning(encoding, FileName);
  return DecodeText(bytes, encoding);
}

String ExpandFileName(const String& FileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(ToUtf8(FileName)), ec);
  return FromUtf8(p.lexically_normal().string());
}

void TStringList::LoadFromFile(const String& FileName) { Text(LoadTextFile(FileName)); }

}  // namespace framework
