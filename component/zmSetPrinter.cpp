// Construction, destruction and printer discovery.
#include "component/zmSetPrinter.h"

#include <cstring>
#include <vector>

#include "printsys/view.h"
#include "printsys/winspool.h"

namespace zm {
namespace {

using namespace printsys;

constexpr DWORD kEnumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;

// One enumeration: the size query, then the filled call into a buffer of
// exactly that size. Filled is true only when the second call succeeded.
struct Enumeration {
  std::vector<BYTE> buffer;
  DWORD needed = 0;
  DWORD count = 0;
  bool filled = false;

  Enumeration() {
    EnumPrintersW(kEnumFlags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) return;
    buffer.resize(needed);
    filled = EnumPrintersW(kEnumFlags, nullptr, 4, buffer.data(), needed, &needed, &count) != 0;
    if (!filled) count = 0;
  }

  PRINTER_INFO_4W record(DWORD i) const {
    PRINTER_INFO_4W r;
    std::memcpy(&r, buffer.data() + i * sizeof r, sizeof r);
    return r;
  }
  String name(const PRINTER_INFO_4W& r) const {
    LPCWSTR s = PrinterInfoString(buffer.data(), r.pPrinterName);
    return s ? String(s) : String();
  }
};

}  // namespace

TzmSetPrinter::TzmSetPrinter(TComponent* AOwner) : TComponent(AOwner) {
  ASettings.reset();
  DevSize = 0;
  FPrintersCount = PrintersCount();
  FPrinterList = std::make_unique<TStringList>();
  FPaperList = std::make_unique<TStringList>();
  FBinList = std::make_unique<TStringList>();
  FPrinterName.clear();
}

TzmSetPrinter::~TzmSetPrinter() {
  FPrinterList.reset();
  FPaperList.reset();
  FBinList.reset();
  ASettings.reset();
  // hPrtHandle belongs to the printer object.
}

int TzmSetPrinter::PrintersCount() const {
  const SpoolerView spooler;  // one look at the spooler for the whole member
  Enumeration e;
  return static_cast<int>(e.count);
}

TStringList* TzmSetPrinter::PrinterList() {
  const SpoolerView spooler;  // one look at the spooler for the whole member
  FPrinterList->Clear();
  Enumeration e;
  if (e.filled) {
    FPrintersCount = static_cast<std::int32_t>(e.count);
    for (DWORD i = 0; i < e.count; ++i) {
      PRINTER_INFO_4W r = e.record(i);
      if ((r.Attributes & PRINTER_ATTRIBUTE_HIDDEN) == 0) FPrinterList->Add(e.name(r));
    }
  }
  FPrinterList->Sort();
  return FPrinterList.get();
}

// The visible installed printer the text Name stands for; Index counts hidden
// records too. A name equal to the text wins (exact spelling first, then with
// ASCII letters folded), so a printer whose name extends another's can still be
// chosen; otherwise the first name occurring in the upper-cased text wins.
static bool matchPrinter(const String& Name, String& Installed, int& Index,
                         std::int32_t& PrintersCount) {
  if (Name.empty()) return false;
  Enumeration e;
  if (e.needed == 0 || !e.filled) return false;
  PrintersCount = static_cast<std::int32_t>(e.count);
  const String wanted = framework::UpperCaseAscii(Name);
  int exact = -1, folded = -1, contained = -1;
  String exactName, foldedName, containedName;
  for (DWORD i = 0; i < e.count && exact < 0; ++i) {
    PRINTER_INFO_4W r = e.record(i);
    if (r.Attributes & PRINTER_ATTRIBUTE_HIDDEN) continue;
    String installed = e.name(r);
    const String upper = framework::UpperCaseAscii(installed);
    if (installed == Name) {
      exact = static_cast<int>(i);
      exactName = installed;
    } else if (folded < 0 && upper == wanted) {
      folded = static_cast<int>(i);
      foldedName = installed;
    } else if (contained < 0 && wanted.find(upper) != String::npos) {
      contained = static_cast<int>(i);
      containedName = std::move(installed);
    }
  }
  if (exact >= 0) {
    Installed = std::move(exactName);
    Index = exact;
  } else if (folded >= 0) {
    Installed = std::move(foldedName);
    Index = folded;
  } else if (contained >= 0) {
    Installed = std::move(containedName);
    Index = contained;
  } else {
    return false;
  }
  return true;
}

String TzmSetPrinter::MatchPrinterName(const String& Name) {
  String installed;
  int index = -1;
  return matchPrinter(Name, installed, index, FPrintersCount) ? installed : String();
}

int TzmSetPrinter::FindPrinterIndex(const String& Name) {
  String installed;
  int index = -1;
  return matchPrinter(Name, installed, index, FPrintersCount) ? index : -1;
}

}  // namespace zm
