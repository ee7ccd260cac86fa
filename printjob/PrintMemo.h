// Printing the memo's text inside millimetre margins: everything Button1 does
// after the printer setup dialog, shared by the window and the command line.
#pragma once

#include <functional>
#include <string>

#include "component/zmSetPrinter.h"
#include "framework/Classes.h"

namespace demo {

// The margins of the print-out, in millimetres.
constexpr int kLeftMarginMm = 20;
constexpr int kTopMarginMm = 30;
constexpr int kRightMarginMm = 20;
constexpr int kBottomMarginMm = 25;

// What the print-out looks like: margins in millimetres from the paper's
// edges and the type size in points. The default is the demo's.
struct MemoLayout {
  double LeftMm = kLeftMarginMm, TopMm = kTopMarginMm, RightMm = kRightMarginMm,
         BottomMm = kBottomMarginMm;
  int FontSize = 16;  // points
};

// The margins a print-out gets on the bound printer's paper, in device
// pixels from the paper's edges. A pair of opposite margins taking more than
// half of the paper's width (height) shrinks in proportion to half of it, and
// further if need be, until the printable area inside the margins holds one
// full-width character of LineWidth pixels (one line of LineHeight pixels).
struct FittedMargins {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Shrunk = false;  // not the layout's margins
};
// Raises EInOutError naming the paper's size and the margins when even
// without margins the printable area cannot hold that line.
FittedMargins FitMargins(zm::TzmSetPrinter* ASetPrt, const MemoLayout& Layout, int LineHeight,
                         int LineWidth);

// A length in millimetres as device pixels along the paper's width: the
// resolution across the page, which the component reports as YResolution.
int mmToPixelsX(zm::TzmSetPrinter* ASetPrt, int AValue);
// The same along the paper's height, reported as XResolution.
int mmToPixelsY(zm::TzmSetPrinter* ASetPrt, int AValue);

// Maps the printer canvas so that the paper (in logical units) fills the
// paper less the offsets (device pixels in from the paper's edges, whatever
// the printer's unprintable border), and scales the canvas font so its
// printed size stays the same. Four zeros restore the device's one-to-one
// mapping and leave the font height unchanged.
void SetViewPortOffset(zm::TzmSetPrinter* ASetPrt, int ALeft, int ATop, int ARight, int ABottom);

// Gives the next line of a text to print in Line; false when there is none.
using LineSource = std::function<bool(framework::String& Line)>;

// Prints the lines of Text (split at its line breaks) on the printer
// object's current printer, titled Title ("テスト文書" unless given), in the
// layout's type inside its margins (fitted to the paper as FitMargins says;
// when they were shrunk, Notice says so). ProcessMessages runs after every
// line. An input/output error of the printer channel, and a paper that
// cannot hold one line (then no job is started), are reported in a message
// box owned by Owner and give false, with the error's own message in
// Failure when one is given; any other error is left to the caller.
bool PrintMemo(zm::TzmSetPrinter* ASetPrt, const framework::String& Text,
               framework::TComponent* Owner, const std::function<void()>& ProcessMessages,
               const framework::String& Title = u"テスト文書", framework::String* Failure = nullptr,
               const MemoLayout& Layout = MemoLayout(), std::string* Notice = nullptr);
// The same with the lines taken one at a time from NextLine, so a long text
// need not be held whole.
bool PrintMemoLines(zm::TzmSetPrinter* ASetPrt, const LineSource& NextLine,
                    framework::TComponent* Owner, const std::function<void()>& ProcessMessages,
                    const framework::String& Title, framework::String* Failure,
                    const MemoLayout& Layout, std::string* Notice = nullptr);

}  // namespace demo
