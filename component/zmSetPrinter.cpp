// Construction, destruction and printer discovery.
#include "component/zmSetPrinter.h"

#include <vector>

#include "component/member_look.h"
#include "printsys/view.h"
#include "printsys/winspool.h"

namespace zm {
namespace {

using namespace printsys;

constexpr DWORD kEnumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;

// The spooler's printers; empty when there are none or the spooler cannot
// answer.
std::vector<PrinterRecord> installedPrinters() {
  std::vector<PrinterRecord> records;
  EnumeratePrinters(records, kEnumFlags);
  return records;
}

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
  const MemberLook look(*this);  // one look at the spooler for the whole member
  return static_cast<int>(installedPrinters().size());
}

TStringList* TzmSetPrinter::PrinterList() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  FPrinterList->Clear();
  const std::vector<PrinterRecord> records = installedPrinters();
  if (!records.empty()) {
    FPrintersCount = static_cast<std::int32_t>(records.size());
    for (const PrinterRecord& r : records)
      if ((r.attributes & PRINTER_ATTRIBUTE_HIDDEN) == 0) FPrinterList->Add(r.name);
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
  const std::vector<PrinterRecord> records = installedPrinters();
  if (records.empty()) return false;
  PrintersCount = static_cast<std::int32_t>(records.size());
  const String wanted = framework::UpperCaseAscii(Name);
  int exact = -1, folded = -1, contained = -1;
  String exactName, foldedName, containedName;
  for (std::size_t i = 0; i < records.size() && exact < 0; ++i) {
    const PrinterRecord& r = records[i];
    if (r.attributes & PRINTER_ATTRIBUTE_HIDDEN) continue;
    String installed = r.name;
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
