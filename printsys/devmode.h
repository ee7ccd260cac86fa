// The device-mode record: a byte-exact 220-byte layout followed in its block by
// dmDriverExtra bytes that belong to the driver.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "printsys/types.h"

namespace printsys {

constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;
constexpr WORD DM_SPECVERSION = 0x0401;

// dmFields bits.
constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_TTOPTION = 0x00004000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;

constexpr SHORT DMORIENT_PORTRAIT = 1;
constexpr SHORT DMORIENT_LANDSCAPE = 2;
constexpr SHORT DMCOLOR_MONOCHROME = 1;
constexpr SHORT DMCOLOR_COLOR = 2;
constexpr SHORT DMDUP_SIMPLEX = 1;
constexpr SHORT DMDUP_VERTICAL = 2;
constexpr SHORT DMDUP_HORIZONTAL = 3;
constexpr SHORT DMCOLLATE_FALSE = 0;
constexpr SHORT DMCOLLATE_TRUE = 1;
constexpr SHORT DMPAPER_USER = 256;

// Bin numbers with a conventional meaning.
constexpr SHORT DMBIN_UPPER = 1;
constexpr SHORT DMBIN_LOWER = 2;
constexpr SHORT DMBIN_MIDDLE = 3;
constexpr SHORT DMBIN_MANUAL = 4;
constexpr SHORT DMBIN_AUTO = 7;
constexpr SHORT DMBIN_USER = 256;

// Lengths are in tenths of a millimetre.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;         // size of this record: 220
  WORD dmDriverExtra;  // driver bytes that follow the record in its block
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;  // tenths of a millimetre
  SHORT dmPaperWidth;   // tenths of a millimetre
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmNup;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};

static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmDriverVersion) == 66);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmPaperSize) == 78);
static_assert(offsetof(DEVMODEW, dmPaperLength) == 80);
static_assert(offsetof(DEVMODEW, dmPaperWidth) == 82);
static_assert(offsetof(DEVMODEW, dmCopies) == 86);
static_assert(offsetof(DEVMODEW, dmDefaultSource) == 88);
static_assert(offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmDuplex) == 94);
static_assert(offsetof(DEVMODEW, dmCollate) == 100);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

// The fields a dmFields bit stands for, in the record's order: the bit's
// constant name, the member it guards and how a reader shows the value.
struct DevModeField {
  DWORD bit;
  const char* bitName;             // "DM_COPIES"
  const char* member;              // "dmCopies"
  std::size_t offset;              // of the member in DEVMODEW
  enum Kind { Short, Name } kind;  // a SHORT, or a name slot of CCHFORMNAME characters
  const char* unit;                // said after the value ("tenths of a mm"); null for none
};

inline constexpr DevModeField kDevModeFields[] = {
    {DM_ORIENTATION, "DM_ORIENTATION", "dmOrientation", offsetof(DEVMODEW, dmOrientation),
     DevModeField::Short, nullptr},
    {DM_PAPERSIZE, "DM_PAPERSIZE", "dmPaperSize", offsetof(DEVMODEW, dmPaperSize),
     DevModeField::Short, nullptr},
    {DM_PAPERLENGTH, "DM_PAPERLENGTH", "dmPaperLength", offsetof(DEVMODEW, dmPaperLength),
     DevModeField::Short, "tenths of a mm"},
    {DM_PAPERWIDTH, "DM_PAPERWIDTH", "dmPaperWidth", offsetof(DEVMODEW, dmPaperWidth),
     DevModeField::Short, "tenths of a mm"},
    {DM_SCALE, "DM_SCALE", "dmScale", offsetof(DEVMODEW, dmScale), DevModeField::Short, nullptr},
    {DM_COPIES, "DM_COPIES", "dmCopies", offsetof(DEVMODEW, dmCopies), DevModeField::Short,
     nullptr},
    {DM_DEFAULTSOURCE, "DM_DEFAULTSOURCE", "dmDefaultSource", offsetof(DEVMODEW, dmDefaultSource),
     DevModeField::Short, nullptr},
    {DM_PRINTQUALITY, "DM_PRINTQUALITY", "dmPrintQuality", offsetof(DEVMODEW, dmPrintQuality),
     DevModeField::Short, nullptr},
    {DM_COLOR, "DM_COLOR", "dmColor", offsetof(DEVMODEW, dmColor), DevModeField::Short, nullptr},
    {DM_DUPLEX, "DM_DUPLEX", "dmDuplex", offsetof(DEVMODEW, dmDuplex), DevModeField::Short,
     nullptr},
    {DM_YRESOLUTION, "DM_YRESOLUTION", "dmYResolution", offsetof(DEVMODEW, dmYResolution),
     DevModeField::Short, nullptr},
    {DM_TTOPTION, "DM_TTOPTION", "dmTTOption", offsetof(DEVMODEW, dmTTOption), DevModeField::Short,
     nullptr},
    {DM_COLLATE, "DM_COLLATE", "dmCollate", offsetof(DEVMODEW, dmCollate), DevModeField::Short,
     nullptr},
    {DM_FORMNAME, "DM_FORMNAME", "dmFormName", offsetof(DEVMODEW, dmFormName), DevModeField::Name,
     nullptr},
};

// The dmFields bit of a constant name ("DM_COPIES"); 0 for an unknown name.
DWORD FieldBit(std::string_view Name);
// The constant names of the bits set in Fields, in the record's order.
std::vector<std::string> FieldNames(DWORD Fields);

}  // namespace printsys
