// Device metrics of the printer object's current printer.
#include "component/zmSetPrinter.h"

#include "component/member_look.h"
#include "printsys/dc.h"
#include "printsys/view.h"

namespace zm {

using namespace printsys;

// No synchronisation with the bound printer: the values are those of the
// printer object's current printer and block.
int TzmSetPrinter::ReadMetric(int Index) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert() || Index < 1 || Index > 10) return 0;
  HDC dc = framework::Printer()->Handle();
  switch (Index) {
    case 1:
      return GetDeviceCaps(dc, LOGPIXELSX);
    case 2:
      return GetDeviceCaps(dc, LOGPIXELSY);
    case 3:
      return GetDeviceCaps(dc, PHYSICALWIDTH);
    case 4:
      return GetDeviceCaps(dc, PHYSICALHEIGHT);
    case 5:
      return GetDeviceCaps(dc, HORZRES);
    case 6:
      return GetDeviceCaps(dc, VERTRES);
    case 7:
      return GetDeviceCaps(dc, PHYSICALOFFSETY);
    case 8:
      return GetDeviceCaps(dc, PHYSICALOFFSETY) + GetDeviceCaps(dc, VERTRES);
    case 9:
      return GetDeviceCaps(dc, PHYSICALOFFSETX);
    case 10:
      return GetDeviceCaps(dc, PHYSICALOFFSETX) + GetDeviceCaps(dc, HORZRES);
    default:
      return 0;
  }
}

}  // namespace zm
