// Printing the memo's text inside millimetre margins: everything Button1 does
// after the printer setup dialog, shared by the window and the command line.
#pragma once

#include <functional>

#include "component/zmSetPrinter.h"
#include "framework/Classes.h"

namespace demo {

// The margins of the print-out, in millimetres.
constexpr int kLeftMarginMm = 20;
constexpr int kTopMarginMm = 30;
constexpr int kRightMarginMm = 20;
constexpr int kBottomMarginMm = 25;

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

// Prints the lines of Text (split at its line breaks) on the printer
// object's current printer, titled Title ("テスト文書" unless given), in 16
// point type inside the margins. ProcessMessages runs after every line. An input/output error of
// the printer channel is reported in a message box owned by Owner and gives
// false, with the error's own message in Failure when one is given; any
// other error is left to the caller.
bool PrintMemo(zm::TzmSetPrinter* ASetPrt, const framework::String& Text,
               framework::TComponent* Owner, const std::function<void()>& ProcessMessages,
               const framework::String& Title = u"テスト文書",
               framework::String* Failure = nullptr);

}  // namespace demo
