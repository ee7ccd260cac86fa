#include "printjob/PrintMemo.h"

#include <cmath>
#include <cstdint>

#include "framework/Dialogs.h"
#include "framework/Printers.h"
#include "framework/PrnText.h"
#include "printsys/dc.h"

namespace demo {
namespace {

using framework::Printer;
using framework::String;

int mmToPixels(int AValue, int Resolution) {
  // An integer product, divided in floating point, truncated toward zero.
  const std::int64_t product = static_cast<std::int64_t>(AValue) * Resolution;
  return static_cast<int>(std::trunc(static_cast<double>(product) / 25.4));
}

}  // namespace

int mmToPixelsX(zm::TzmSetPrinter* ASetPrt, int AValue) {
  return mmToPixels(AValue, ASetPrt->YResolution());
}

int mmToPixelsY(zm::TzmSetPrinter* ASetPrt, int AValue) {
  return mmToPixels(AValue, ASetPrt->XResolution());
}

void SetViewPortOffset(zm::TzmSetPrinter* ASetPrt, int ALeft, int ATop, int ARight, int ABottom) {
  using namespace printsys;
  const int W = ASetPrt->PaperWidth();
  const int H = ASetPrt->PaperHeight();
  framework::TCanvas& canvas = Printer()->Canvas();
  HDC dc = canvas.Handle();
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, W, H, nullptr);
  SetViewportExtEx(dc, W - ALeft - ARight, H - ATop - ABottom, nullptr);
  // Device pixels count from the printable area's corner; the offsets count
  // from the paper's edges. Four zeros give back the device's own mapping.
  const bool restore = ALeft == 0 && ATop == 0 && ARight == 0 && ABottom == 0;
  const int originX = restore ? 0 : ALeft - ASetPrt->LeftOffset();
  const int originY = restore ? 0 : ATop - ASetPrt->TopOffset();
  SetViewportOrgEx(dc, originX, originY, nullptr);
  const int printedHeight = H - ATop - ABottom;
  if (printedHeight != 0) {
    const std::int64_t product = static_cast<std::int64_t>(canvas.Font().Height()) * H;
    canvas.Font().Height(static_cast<int>(product / printedHeight));
  }
}

bool PrintMemo(zm::TzmSetPrinter* ASetPrt, const String& Text, framework::TComponent* Owner,
               const std::function<void()>& ProcessMessages, const String& Title, String* Failure) {
  framework::TPrinter* printer = Printer();
  const int fontSize = 16;
  // A click while a job prints re-enters here; that job keeps its title and
  // font, and opening the channel below is refused.
  if (!printer->Printing()) {
    printer->Title = Title;
    printer->Canvas().Font().Size(fontSize);
  }
  framework::TPrinterText prn(printer);
  try {
    framework::TStringList lines;
    prn.Rewrite();
    try {
      const int left = mmToPixelsX(ASetPrt, kLeftMarginMm);
      const int top = mmToPixelsY(ASetPrt, kTopMarginMm);
      const int right = mmToPixelsX(ASetPrt, kRightMarginMm);
      const int bottom = mmToPixelsY(ASetPrt, kBottomMarginMm);
      SetViewPortOffset(ASetPrt, left, top, right, bottom);
      lines.Text(Text);
      for (const String& line : lines) {
        prn.WriteLn(line);
        if (ProcessMessages) ProcessMessages();
      }
      SetViewPortOffset(ASetPrt, 0, 0, 0, 0);
      printer->Canvas().Font().Size(fontSize);
    } catch (...) {
      // Closing is the job's clean-up; its own failure takes the place of
      // the error that brought us here.
      if (prn.IsOpen()) prn.Close();
      throw;
    }
    prn.Close();
  } catch (const framework::EInOutError& e) {
    if (Failure) *Failure = e.Message();
    framework::MessageBox(Owner, u"印刷エラー", u"印刷", framework::MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

}  // namespace demo
