// Device contexts: the metrics of a printer for a given block, the mapping
// modes, and the drawing of print jobs.
#pragma once

#include <string>

#include "printsys/devmode.h"
#include "printsys/types.h"

namespace printsys {

// GetDeviceCaps indices
constexpr int HORZSIZE = 4;  // millimetres
constexpr int VERTSIZE = 6;  // millimetres
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;

// Mapping modes
constexpr int MM_TEXT = 1;
constexpr int MM_ANISOTROPIC = 8;

// A device context of a printer with the given block (merged by its driver
// first); null when the printer does not exist or the block is not its own.
// pDriver is ignored. pDevMode null means the driver's defaults.
HDC CreateDCW(LPCWSTR pDriver, LPCWSTR pDevice, LPCWSTR pPort, const DEVMODEW* pDevMode);
// Makes an idle context follow a new block; null on failure, else hdc.
HDC ResetDCW(HDC hdc, const DEVMODEW* pDevMode);
BOOL DeleteDC(HDC hdc);
// 0 for an unknown context or index.
int GetDeviceCaps(HDC hdc, int Index);

// Coordinates: device pixels have their origin at the printable area's top-left
// corner. MM_ANISOTROPIC maps window (logical) coordinates to the viewport:
// dev = (log - windowOrg) * viewportExt / windowExt + viewportOrg.
int SetMapMode(HDC hdc, int Mode);  // the previous mode, 0 on failure
int GetMapMode(HDC hdc);
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* Old);
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* Old);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* Old);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* Old);
BOOL GetWindowExtEx(HDC hdc, SIZE* Size);
BOOL GetViewportExtEx(HDC hdc, SIZE* Size);
BOOL GetViewportOrgEx(HDC hdc, POINT* Point);
BOOL GetWindowOrgEx(HDC hdc, POINT* Point);
BOOL LPtoDP(HDC hdc, POINT* Points, int Count);
BOOL DPtoLP(HDC hdc, POINT* Points, int Count);

// Jobs
struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
// The job number (> 0), or <= 0 on failure.
int StartDocW(HDC hdc, const DOCINFOW* Info);
int StartPage(HDC hdc);  // > 0 on success
int EndPage(HDC hdc);
int EndDoc(HDC hdc);  // > 0 when the document was handed over
int AbortDoc(HDC hdc);
// Where the last finished document of this context went ("" when none).
std::string LastJobDestination(HDC hdc);
// What the user should know of that job ("" when nothing): it waits on a stopped queue.
std::string LastJobNotice(HDC hdc);

// Text. The font is chosen by face name and a height in logical units
// (negative: the character height, without internal leading, as fonts usually
// give it). Drawing happens only between StartPage and EndPage.
struct TEXTMETRICW {
  LONG tmHeight;  // logical units
  LONG tmAscent;
  LONG tmDescent;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
};
BOOL SelectFontW(HDC hdc, const std::u16string& Face, int HeightLogical, bool Bold, bool Italic);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* Metrics);
// (x, y) is the top-left corner of the text's cell, in logical units.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR Text, int Count);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR Text, int Count, SIZE* Size);

// Lines wider than the page are measured and drawn from one shaping.
// GetTextPrefixWidthsW shapes Text once in the context's font and gives in
// Widths[i] the width of its first i + 1 UTF-16 units (logical units), or -1
// where a line may not end after unit i (inside a character, or a cluster of
// characters drawn as one). TextOutPartW draws units [First, First + Count)
// of Text as they were shaped within the whole of it, the part's cell
// starting at (x, y); the last text measured is drawn without shaping again.
BOOL GetTextPrefixWidthsW(HDC hdc, LPCWSTR Text, int Count, int* Widths);
BOOL TextOutPartW(HDC hdc, int x, int y, LPCWSTR Text, int Length, int First, int Count);

}  // namespace printsys
