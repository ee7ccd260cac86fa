// Reading text files the way the framework's loaders do.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "framework/SysUtils.h"

struct UConverter;

namespace framework {

// The most a text file may hold: more is refused rather than read.
constexpr std::size_t kMaxTextFileBytes = std::size_t{128} << 20;

// How the bytes of a text become characters.
struct TextEncoding {
  enum Kind { Utf8, Utf16Le, Utf16Be, Converter };
  Kind kind = Utf8;
  std::string converter;  // the ICU converter's name, for Converter
  std::size_t skip = 0;   // the byte-order mark's length
  // The offset of the first byte that is not text in this encoding; each
  // such sequence reads as U+FFFD. npos when every byte is good.
  std::size_t firstInvalid = std::string_view::npos;
};

// A text's bytes read a buffer at a time from the start, as often as asked:
// bytes in memory, a regular file from its descriptor, or anything else (a
// pipe, a terminal) first copied into a private temporary file (mode 0600,
// made with O_TMPFILE, else under a name of its own and removed at once),
// so that a long text is never held in memory whole.
class TextStream {
 public:
  // Bytes in memory; they must outlive the stream.
  explicit TextStream(std::string_view Bytes);
  // A file opened and refused as ReadTextBytes does.
  explicit TextStream(const String& FileName, std::size_t Cap = kMaxTextFileBytes);
  // An open descriptor (standard input, say), read from where it stands and
  // not closed; Name names it in errors. Raises as ReadTextStream.
  TextStream(int Descriptor, const String& Name, std::size_t Cap = kMaxTextFileBytes);
  ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  // Up to Size bytes from where reading stopped; 0 at the end. Raises
  // EReadError when the file cannot be read or grew past the cap.
  std::size_t Read(char* Buffer, std::size_t Size);
  // Back to the first byte.
  void Rewind();
  // The descriptor read from (the temporary copy's when there is one); -1
  // for bytes in memory.
  int Descriptor() const { return fd_; }
  bool Copied() const { return copied_; }

 private:
  void openFile(const String& FileName);
  void copyFrom(int Source, std::string First);

  std::string_view bytes_;  // in memory
  std::size_t at_ = 0;
  int fd_ = -1;
  bool owned_ = false;  // fd_ is ours to close
  bool copied_ = false;
  long long start_ = 0;  // where the text starts in fd_
  std::size_t cap_ = kMaxTextFileBytes, read_ = 0;
  String what_;  // "file \"a.txt\"", "standard input"
};

namespace detail {
// Opens an unnamed file in Folder as open(2) with O_TMPFILE does, for the
// private copies above; a test puts in one that refuses, as some file
// systems do, to take the named file's way.
extern int (*OpenUnnamedFile)(const char* Folder);
}  // namespace detail

// The encoding the loaders read Bytes in: a byte-order mark's (UTF-8, UTF-16
// little or big endian); else UTF-8 when the bytes are well-formed UTF-8;
// else code page 932 (Shift-JIS with the Windows additions) when all of them
// are, user-defined characters aside; else UTF-8, each invalid sequence
// reading as U+FFFD.
TextEncoding ChooseEncoding(std::string_view Bytes);
// The same over a stream, read from its start (once, or twice when it is not
// UTF-8).
TextEncoding ChooseEncoding(TextStream& Stream);
// Bytes read with the ICU converter Name (any name or alias ICU knows, such
// as "Latin-1", "windows-1251", "EUC-JP"). Raises EConvertError when ICU has
// no converter of that name.
TextEncoding NamedEncoding(std::string_view Bytes, const std::string& Name);
TextEncoding NamedEncoding(TextStream& Stream, const std::string& Name);
// What to tell the user about an encoding that met invalid bytes in the text
// called Name; empty when it met none.
String EncodingWarning(const TextEncoding& Encoding, const String& Name);

// The lines of a text, split at CR, LF and CR LF as TStringList::Text splits
// them, read and decoded a piece at a time so that a long text is never held
// whole, in either form.
class TextLines {
 public:
  // Bytes must outlive the reader.
  TextLines(std::string_view Bytes, const TextEncoding& Encoding);
  // Reads Stream from its start; it must outlive the reader.
  TextLines(TextStream& Stream, const TextEncoding& Encoding);
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;
  // The next line, without its line end; false when there is none.
  bool Next(String& Line);

 private:
  void start();
  bool refill();
  bool nextUtf8(String& Line);
  bool nextUtf16(String& Line);
  bool nextConverted(String& Line);
  void convertMore();

  std::unique_ptr<TextStream> ownStream_;
  TextStream* stream_;
  TextEncoding encoding_;
  // Bytes read and not yet handed out, from pos_ on.
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;  // the stream has no more
  UConverter* converter_ = nullptr;
  String pending_;  // converted text not yet handed out
  std::size_t head_ = 0, scanned_ = 0;
  bool converted_ = false;  // every byte has been converted
  bool markChecked_ = false;
};

// The text of a file's bytes in the encoding ChooseEncoding gives (or the one
// given). The mark itself is not part of the text.
String DecodeText(std::string_view Bytes);
String DecodeText(std::string_view Bytes, const TextEncoding& Encoding);

// The bytes of a text file: a regular file, or a named pipe read as a stream
// until its writer closes it. Raises EFOpenError when the file cannot be
// opened, is a folder, a device or a socket, or is a named pipe nobody is
// writing to; EReadError when it cannot be read or holds more than Cap bytes.
std::string ReadTextBytes(const String& FileName, std::size_t Cap = kMaxTextFileBytes);
// The bytes of an open descriptor (standard input, say) read as a stream;
// Name names it in errors. Raises as ReadTextBytes.
std::string ReadTextStream(int Descriptor, const String& Name, std::size_t Cap = kMaxTextFileBytes);

// The whole text of a file, read and decoded as above. When Warning is given
// it gets EncodingWarning's text.
String LoadTextFile(const String& FileName, String* Warning = nullptr);

// FileName made absolute against the current directory, with "." and ".."
// resolved (the file need not exist).
String ExpandFileName(const String& FileName);

}  // namespace framework
