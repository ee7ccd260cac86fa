// The readable text form of the binary form format, both ways:
//
//   object zmSetPrinter1: TzmSetPrinter
//     Left = 54
//     PrinterName = 'EPSON MJ-8000C ESC/P R'
//     ADevData = {
//       DC00...}
//     DesignValue = (
//       'EPSON MJ-8000C ESC/P R'
//       0)
//   end
//
// Strings are quoted runs of printable characters ('' for a quote) joined
// with #N escapes (a character's code, or a byte's value in 8-bit strings);
// #$HH is a raw byte in a UTF-8 string that is not well-formed. A string
// takes the tag the writer would choose for its text; one whose tag differs
// carries a prefix: s'..' vaString, l'..' vaLString, w'..' vaWString,
// u'..' vaUTF8String. Integers are written in decimal; one stored in a wider
// tag than it needs is written Int16(5) or Int32(5). So binary to text to
// binary gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Streams.h"

namespace framework {

// The whole binary stream (from its signature) as text, in UTF-8. Raises
// EReadError naming the byte offset of a fault.
std::string ObjectBinaryToText(const std::vector<std::uint8_t>& Binary);
// Text back to the binary stream. Raises EFilerError naming the line.
std::vector<std::uint8_t> ObjectTextToBinary(const std::string& Text);

// Stream forms of the same: from Input's position to its end.
void ObjectBinaryToText(TStream& Input, TStream& Output);
void ObjectTextToBinary(TStream& Input, TStream& Output);

// True when Bytes starts with the binary signature.
bool IsBinaryForm(const std::vector<std::uint8_t>& Bytes);

}  // namespace framework
