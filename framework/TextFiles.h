// Reading text files the way the framework's loaders do.
#pragma once

#include <string_view>

#include "framework/SysUtils.h"

namespace framework {

// The text of a file's bytes. The encoding is the byte-order mark's when
// there is one (UTF-8, UTF-16 little or big endian), else UTF-8 when the bytes
// are well-formed UTF-8, else Shift-JIS (the Windows code page 932 variant).
// The mark itself is not part of the text.
String DecodeText(std::string_view Bytes);

// The whole text of a file, decoded as above. Raises EFOpenError when the
// file cannot be opened and EReadError when it cannot be read.
String LoadTextFile(const String& FileName);

// FileName made absolute against the current directory, with "." and ".."
// resolved (the file need not exist).
String ExpandFileName(const String& FileName);

}  // namespace framework
