// Basic types of the print-system interface, sized as the wire layouts need them.
#pragma once

#include <cstddef>
#include <cstdint>

// Macros, as other C libraries of the platform define them the same way.
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

namespace printsys {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using LONG = std::int32_t;
using BOOL = int;
using WCHAR = char16_t;  // UTF-16 code unit, as in every name slot of the print system
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// Opaque handles. Zero is "no handle" for each of them.
struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;  // movable memory block
struct HANDLE__;
using HANDLE = HANDLE__*;  // open printer
struct HDC__;
using HDC = HDC__*;  // device context
struct HWND__;
using HWND = HWND__*;  // owner window

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct SIZEL {
  LONG cx;
  LONG cy;
};
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

}  // namespace printsys
