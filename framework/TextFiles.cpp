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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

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

constexpr std::size_t kChunk = 1 << 16;

// The offset of the first byte of Bytes that does not belong to a
// well-formed UTF-8 sequence (overlong forms, surrogates and code points
// past U+10FFFF are not); npos when there is none. With More (more bytes
// follow), a sequence cut short by the end is not yet invalid: Done gets
// where it starts (else the size).
std::size_t firstInvalidUtf8(std::string_view Bytes, bool More = false,
                             std::size_t* Done = nullptr) {
  if (Done) *Done = Bytes.size();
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
      if (i + k >= Bytes.size() && More) {
        if (Done) *Done = i;
        return npos;
      }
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

// Where the first byte of Stream (read from its start) that Conv cannot
// read lies (npos: none), and whether the text holds a private-use character.
std::size_t firstInvalidFor(UConverter* Conv, TextStream& Stream, bool* PrivateUse) {
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_reset)(Conv);
  UErrorCode status = U_ZERO_ERROR;
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_setToUCallBack)
  (Conv, ZM_LAZY(ZM_SONAME_ICUUC, UCNV_TO_U_CALLBACK_STOP), nullptr, nullptr, nullptr, &status);
  if (PrivateUse) *PrivateUse = false;
  Stream.Rewind();
  std::string chunk(kChunk, '\0');
  std::size_t base = 0;  // the stream's bytes before the chunk
  UChar buffer[4096];
  for (;;) {
    const std::size_t n = Stream.Read(chunk.data(), chunk.size());
    const bool last = n == 0;
    const char* src = chunk.data();
    const char* end = src + n;
    for (;;) {
      UChar* out = buffer;
      status = U_ZERO_ERROR;
      ZM_LAZY(ZM_SONAME_ICUUC, ucnv_toUnicode)
      (Conv, &out, buffer + 4096, &src, end, nullptr, last, &status);
      if (PrivateUse)
        for (const UChar* c = buffer; c < out; ++c)
          if (*c >= 0xE000 && *c <= 0xF8FF) *PrivateUse = true;
      if (status == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_SUCCESS(status)) break;
      char bad[32];
      int8_t length = sizeof bad;
      UErrorCode ignored = U_ZERO_ERROR;
      ZM_LAZY(ZM_SONAME_ICUUC, ucnv_getInvalidChars)(Conv, bad, &length, &ignored);
      const std::size_t consumed = base + static_cast<std::size_t>(src - chunk.data());
      return consumed >= static_cast<std::size_t>(length) ? consumed - length : 0;
    }
    if (last) return npos;
    base += n;
  }
}

// The offset of the first byte of Stream from Skip on that is not UTF-8, as
// firstInvalidUtf8 finds it; npos when there is none.
std::size_t firstInvalidUtf8(TextStream& Stream, std::size_t Skip) {
  Stream.Rewind();
  std::string window;  // a sequence cut by the last read, then the next read
  std::size_t base = 0, from = Skip;
  for (;;) {
    const std::size_t had = window.size();
    window.resize(had + kChunk);
    const std::size_t n = Stream.Read(window.data() + had, kChunk);
    window.resize(had + n);
    if (from > window.size()) from = window.size();
    std::size_t done = 0;
    const std::size_t bad = firstInvalidUtf8(std::string_view(window).substr(from), n > 0, &done);
    if (bad != npos) return base + from + bad;
    if (n == 0) return npos;
    base += from + done;
    window.erase(0, from + done);
    from = 0;
  }
}

// The stream's length in bytes.
std::size_t lengthOf(TextStream& Stream) {
  Stream.Rewind();
  std::string chunk(kChunk, '\0');
  std::size_t total = 0;
  while (const std::size_t n = Stream.Read(chunk.data(), chunk.size())) total += n;
  return total;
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

class OwnedFd {
 public:
  explicit OwnedFd(int Fd) : fd_(Fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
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

}  // namespace

TextEncoding ChooseEncoding(std::string_view Bytes) {
  TextStream stream(Bytes);
  return ChooseEncoding(stream);
}

TextEncoding ChooseEncoding(TextStream& Stream) {
  TextEncoding e;
  Stream.Rewind();
  char head[3];
  std::size_t got = 0;
  while (got < sizeof head)
    if (const std::size_t n = Stream.Read(head + got, sizeof head - got))
      got += n;
    else
      break;
  const std::string_view start(head, got);
  if (startsWith(start, "\xEF\xBB\xBF")) {
    e.skip = 3;
    e.firstInvalid = firstInvalidUtf8(Stream, 3);
    return e;
  }
  if (startsWith(start, "\xFF\xFE") || startsWith(start, "\xFE\xFF")) {
    e.kind = start[0] == '\xFF' ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
    e.skip = 2;
    if (const std::size_t size = lengthOf(Stream); size % 2) e.firstInvalid = size - 1;
    return e;
  }
  const std::size_t bad = firstInvalidUtf8(Stream, 0);
  if (bad == npos) return e;
  // Code page 932 only when every byte reads as it: a file in another
  // encoding often has stretches that would, and would print as nonsense.
  // Its user-defined characters read as private-use ones, which no font
  // draws; a text holding them is taken for another encoding.
  if (Converter c = openConverter(kCp932)) {
    bool privateUse = false;
    if (firstInvalidFor(c.get(), Stream, &privateUse) == npos && !privateUse) {
      e.kind = TextEncoding::Converter;
      e.converter = kCp932;
      return e;
    }
  }
  e.firstInvalid = bad;
  return e;
}

TextEncoding NamedEncoding(std::string_view Bytes, const std::string& Name) {
  TextStream stream(Bytes);
  return NamedEncoding(stream, Name);
}

TextEncoding NamedEncoding(TextStream& Stream, const std::string& Name) {
  Converter c = openConverter(Name);
  if (!c) throw EConvertError(u"no text encoding is called \"" + FromUtf8(Name) + u"\"");
  TextEncoding e;
  e.kind = TextEncoding::Converter;
  e.converter = Name;
  e.firstInvalid = firstInvalidFor(c.get(), Stream, nullptr);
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
    : ownStream_(std::make_unique<TextStream>(Bytes)),
      stream_(ownStream_.get()),
      encoding_(Encoding) {
  start();
}

TextLines::TextLines(TextStream& Stream, const TextEncoding& Encoding)
    : stream_(&Stream), encoding_(Encoding) {
  start();
}

void TextLines::start() {
  stream_->Rewind();
  refill();
  pos_ = std::min(encoding_.skip, buf_.size());
  if (encoding_.kind == TextEncoding::Converter)
    converter_ = replacingConverter(encoding_.converter).release();
}

TextLines::~TextLines() {
  if (converter_) ConverterCloser()(converter_);
}

bool TextLines::refill() {
  // What was handed out goes first; a line longer than a read stays whole.
  buf_.erase(0, std::min(pos_, buf_.size()));
  pos_ = 0;
  if (eof_) return false;
  const std::size_t had = buf_.size();
  buf_.resize(had + kChunk);
  const std::size_t n = stream_->Read(buf_.data() + had, kChunk);
  buf_.resize(had + n);
  if (n == 0) eof_ = true;
  return n > 0;
}

bool TextLines::Next(String& Line) {
  if (encoding_.kind == TextEncoding::Converter) return nextConverted(Line);
  if (encoding_.kind == TextEncoding::Utf8) return nextUtf8(Line);
  return nextUtf16(Line);
}

bool TextLines::nextUtf8(String& Line) {
  // CR and LF never occur inside a UTF-8 sequence, and an invalid sequence
  // ends before one: a line decodes alone as it would in the whole.
  if (pos_ >= buf_.size() && !refill()) return false;
  std::size_t end = pos_;
  for (;;) {
    while (end < buf_.size() && buf_[end] != '\r' && buf_[end] != '\n') ++end;
    // The line goes on past what is read, or a CR read last may start CR LF.
    const bool more = end == buf_.size() || (buf_[end] == '\r' && end + 1 == buf_.size());
    if (!more || eof_) break;
    const std::size_t offset = end - pos_;
    refill();
    end = pos_ + offset;
  }
  Line = printsys::Utf8ToUtf16(std::string_view(buf_).substr(pos_, end - pos_));
  pos_ = end + 1;
  if (end < buf_.size() && buf_[end] == '\r' && pos_ < buf_.size() && buf_[pos_] == '\n') ++pos_;
  return true;
}

bool TextLines::nextUtf16(String& Line) {
  // A unit at a time; the mark's two bytes keep units at even offsets.
  const bool big = encoding_.kind == TextEncoding::Utf16Be;
  if (pos_ >= buf_.size() && !refill()) return false;
  auto unit = [&](std::size_t at) -> char16_t {
    auto a = static_cast<unsigned char>(buf_[at]), b = static_cast<unsigned char>(buf_[at + 1]);
    return static_cast<char16_t>(big ? (a << 8 | b) : (b << 8 | a));
  };
  std::size_t end = pos_;
  for (;;) {
    while (end + 1 < buf_.size() && unit(end) != u'\r' && unit(end) != u'\n') end += 2;
    bool more;
    if (end + 1 < buf_.size()) {
      more = unit(end) == u'\r' && end + 3 >= buf_.size();  // CR LF may be cut
    } else {
      more = true;
    }
    if (!more) break;
    if (eof_) {
      if (end + 1 >= buf_.size()) end = buf_.size();  // a lone last byte is part of the line
      break;
    }
    const std::size_t offset = end - pos_;
    refill();
    end = pos_ + offset;
  }
  Line = utf16Units(std::string_view(buf_).substr(pos_, std::min(end, buf_.size()) - pos_), big);
  if (end >= buf_.size()) {
    pos_ = buf_.size();
    return true;
  }
  const bool cr = unit(end) == u'\r';
  pos_ = end + 2;
  if (cr && pos_ + 1 < buf_.size() && unit(pos_) == u'\n') pos_ += 2;
  return true;
}

void TextLines::convertMore() {
  // Converted text that was handed out goes before more is added.
  pending_.erase(0, head_);
  scanned_ -= head_;
  head_ = 0;
  if (pos_ >= buf_.size()) refill();
  const std::size_t at = pending_.size();
  pending_.resize(at + kChunk);
  UChar* out = reinterpret_cast<UChar*>(pending_.data() + at);
  const char* src = buf_.data() + pos_;
  UErrorCode status = U_ZERO_ERROR;
  ZM_LAZY(ZM_SONAME_ICUUC, ucnv_toUnicode)
  (converter_, &out, out + kChunk, &src, buf_.data() + buf_.size(), nullptr, eof_, &status);
  pending_.resize(static_cast<std::size_t>(out - reinterpret_cast<UChar*>(pending_.data())));
  pos_ = static_cast<std::size_t>(src - buf_.data());
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
  } else if (eof_) {
    converted_ = true;
  }
  if (U_FAILURE(status)) throw EReadError(u"The text cannot be converted");
  // A byte-order mark the converter kept is not part of the text.
  if (!markChecked_ && !pending_.empty()) {
    markChecked_ = true;
    if (pending_[0] == u'\uFEFF') pending_.erase(0, 1);
  }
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

TextStream::TextStream(std::string_view Bytes) : bytes_(Bytes) {}

TextStream::TextStream(const String& FileName, std::size_t Cap)
    : cap_(Cap), what_(u"file \"" + FileName + u"\"") {
  openFile(FileName);
}

TextStream::TextStream(int Descriptor, const String& Name, std::size_t Cap)
    : cap_(Cap), what_(Name) {
  struct stat st {};
  if (::fstat(Descriptor, &st) != 0) {
    const int err = errno;
    throw EReadError(u"Cannot read " + Name + u". " + FromUtf8(why(err)));
  }
  if (S_ISDIR(st.st_mode)) throw EFOpenError(Name + u" is a folder, not a text file");
  const off_t at = S_ISREG(st.st_mode) ? ::lseek(Descriptor, 0, SEEK_CUR) : -1;
  if (at >= 0) {
    if (st.st_size > at && static_cast<std::uintmax_t>(st.st_size - at) > Cap)
      throw EReadError(tooLarge(Name, Cap));
    fd_ = Descriptor;
    start_ = at;
    return;
  }
  copyFrom(Descriptor, std::string());
}

TextStream::~TextStream() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void TextStream::openFile(const String& FileName) {
  const std::string path = ToUtf8(FileName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    throw EFOpenError(u"Cannot open file \"" + FileName + u"\". " + FromUtf8(why(err)));
  }
  if (const char16_t* kind = notText(st.st_mode))
    throw EFOpenError(u"\"" + FileName + u"\" is " + kind + u", not a text file");
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > cap_)
    throw EReadError(tooLarge(what_, cap_));
  // Not blocking: opening a named pipe nobody writes to would wait.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > cap_)
    throw EReadError(tooLarge(what_, cap_));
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
  if (S_ISFIFO(st.st_mode)) {
    copyFrom(fd.get(), std::move(first));
    return;
  }
  fd_ = ::dup(fd.get());
  if (fd_ < 0) {
    const int err = errno;
    throw EReadError(u"Cannot read file \"" + FileName + u"\". " + FromUtf8(why(err)));
  }
  owned_ = true;
}

namespace detail {
namespace {
int openUnnamedFile(const char* Folder) {
  return ::open(Folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
}
}  // namespace
int (*OpenUnnamedFile)(const char* Folder) = openUnnamedFile;
}  // namespace detail

namespace {

// A new file nobody else can open: unnamed (O_TMPFILE) where the file system
// allows it, else under a fresh name made exclusively and removed at once.
int privateTemporaryFile() {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env && env[0] == '/' ? env : "/tmp";
  int fd = detail::OpenUnnamedFile(dir.c_str());
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/zmsetprinter-%d-%08x", static_cast<int>(::getpid()),
                  static_cast<unsigned>(std::random_device()()));
    const std::string path = dir + name;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlink(path.c_str());
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

void TextStream::copyFrom(int Source, std::string First) {
  fd_ = privateTemporaryFile();
  if (fd_ < 0) {
    const int err = errno;
    throw EReadError(u"Cannot read " + what_ + u": no temporary file for it can be made. " +
                     FromUtf8(why(err)));
  }
  owned_ = true;
  copied_ = true;
  auto put = [&](const char* Data, std::size_t Size) {
    while (Size > 0) {
      const ssize_t n = ::write(fd_, Data, Size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        throw EReadError(u"Cannot read " + what_ + u": its temporary copy cannot be written. " +
                         FromUtf8(why(err)));
      }
      Data += n;
      Size -= static_cast<std::size_t>(n);
    }
  };
  std::size_t total = First.size();
  put(First.data(), First.size());
  std::string chunk(kChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(Source, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      throw EReadError(u"Cannot read " + what_ + u". " + FromUtf8(why(err)));
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (total > cap_) throw EReadError(tooLarge(what_, cap_));
    put(chunk.data(), static_cast<std::size_t>(n));
  }
  start_ = 0;
  Rewind();
}

std::size_t TextStream::Read(char* Buffer, std::size_t Size) {
  if (fd_ < 0) {
    const std::size_t n = std::min(Size, bytes_.size() - at_);
    std::memcpy(Buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, Buffer, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      throw EReadError(u"Cannot read " + what_ + u". " + FromUtf8(why(err)));
    }
    read_ += static_cast<std::size_t>(n);
    // A file that grows while it is read is held to the cap as well.
    if (read_ > cap_) throw EReadError(tooLarge(what_, cap_));
    return static_cast<std::size_t>(n);
  }
}

void TextStream::Rewind() {
  at_ = 0;
  read_ = 0;
  if (fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(start_), SEEK_SET) < 0) {
    const int err = errno;
    throw EReadError(u"Cannot read " + what_ + u" again. " + FromUtf8(why(err)));
  }
}

namespace {

std::string readWhole(TextStream& Stream) {
  std::string bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kChunk);
    const std::size_t n = Stream.Read(bytes.data() + at, kChunk);
    bytes.resize(at + n);
    if (n == 0) return bytes;
  }
}

}  // namespace

std::string ReadTextBytes(const String& FileName, std::size_t Cap) {
  TextStream stream(FileName, Cap);
  return readWhole(stream);
}

std::string ReadTextStream(int Descriptor, const String& Name, std::size_t Cap) {
  TextStream stream(Descriptor, Name, Cap);
  return readWhole(stream);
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
