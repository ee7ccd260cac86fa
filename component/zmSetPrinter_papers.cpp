// Papers and bins by name, from the driver's capability lists.
#include "component/zmSetPrinter.h"

#include <vector>

#include "component/devmode_lock.h"
#include "component/member_look.h"
#include "printsys/backend.h"
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/winspool.h"

namespace zm {

using namespace printsys;

namespace {

// A capability list, empty when the printer cannot give it.
std::vector<String> capabilityNames(const WCHAR* Device, WORD Capability) {
  std::vector<String> out;
  ReadCapabilityNames(Device, Capability, out);
  return out;
}

std::vector<WORD> capabilityNumbers(const WCHAR* Device, WORD Capability) {
  std::vector<WORD> out;
  ReadCapabilityNumbers(Device, Capability, out);
  return out;
}

// The name at the first position whose number is Number, or empty.
String nameFor(const std::vector<WORD>& Numbers, const std::vector<String>& Names, int Number) {
  for (std::size_t i = 0; i < Numbers.size() && i < Names.size(); ++i)
    if (static_cast<int>(Numbers[i]) == Number) return Names[i];
  return String();
}

}  // namespace

bool TzmSetPrinter::FindPaperNumber(const String& Name, int& Number) {
  if (Inert()) return false;
  Number = -1;
  // Numbers and names from one look at the forms, so they pair up.
  CapabilitiesView view(ADevice);
  std::vector<WORD> numbers = capabilityNumbers(ADevice, DC_PAPERS);
  if (numbers.empty()) return false;
  std::vector<String> names = capabilityNames(ADevice, DC_PAPERNAMES);
  for (std::size_t i = 0; i < names.size() && i < numbers.size(); ++i) {
    if (names[i] == Name) {
      Number = numbers[i];
      return true;
    }
  }
  return false;
}

bool TzmSetPrinter::FindPaperNumber(const String& Name) {
  int number = -1;
  return FindPaperNumber(Name, number);
}

String TzmSetPrinter::PaperName() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return String();
  const int n = PaperNumber();
  if (n < 0) return FCustomPaperName;
  CapabilitiesView view(ADevice);
  std::vector<WORD> numbers = capabilityNumbers(ADevice, DC_PAPERS);
  if (numbers.empty()) return String();
  return nameFor(numbers, capabilityNames(ADevice, DC_PAPERNAMES), n);
}

void TzmSetPrinter::PaperName(const String& Value) {
  const MemberLook look(*this, FPrinterName);  // as for every write (WriteField)
  if (Inert()) return;
  int number = -1;
  if (FindPaperNumber(Value, number)) PaperNumber(number);
}

String TzmSetPrinter::BinName() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return String();
  const int b = BinNumber();
  CapabilitiesView view(ADevice);
  std::vector<WORD> numbers = capabilityNumbers(ADevice, DC_BINS);
  if (numbers.empty()) return String();
  return nameFor(numbers, capabilityNames(ADevice, DC_BINNAMES), b);
}

void TzmSetPrinter::BinName(const String& Value) {
  const MemberLook look(*this, FPrinterName);  // as for every write (WriteField)
  if (Inert()) return;
  LockDevMode();  // for the synchronisation; the block is not read here
  FetchPrinter();
  CapabilitiesView view(ADevice);
  std::vector<WORD> numbers = capabilityNumbers(ADevice, DC_BINS);
  if (numbers.empty()) return;
  std::vector<String> names = capabilityNames(ADevice, DC_BINNAMES);
  for (std::size_t i = 0; i < names.size() && i < numbers.size(); ++i) {
    if (names[i] == Value) {
      BinNumber(numbers[i]);
      return;
    }
  }
}

std::shared_ptr<const Driver> TzmSetPrinter::BoundDriver() {
  const String name = PrinterName();
  if (name.empty()) return nullptr;
  return view::OpenDriver(name);
}

std::vector<TzmSetPrinter::TNumberedName> TzmSetPrinter::NumberedPapers() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  std::vector<TNumberedName> out;
  if (const auto driver = BoundDriver())
    for (const PaperInfo& p : driver->Papers()) out.push_back({p.number, p.name, p.userForm});
  return out;
}

std::vector<TzmSetPrinter::TNumberedName> TzmSetPrinter::NumberedBins() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  std::vector<TNumberedName> out;
  if (const auto driver = BoundDriver())
    for (const BinInfo& b : driver->Bins()) out.push_back({b.number, b.name, false});
  return out;
}

DWORD TzmSetPrinter::SupportedFields() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  const auto driver = BoundDriver();
  return driver ? driver->SupportedFields() : 0;
}

int TzmSetPrinter::MaxCopies() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  const auto driver = BoundDriver();
  return driver ? driver->MaxCopies() : 1;
}

std::vector<std::pair<int, int>> TzmSetPrinter::Resolutions() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  const auto driver = BoundDriver();
  return driver ? driver->Resolutions() : std::vector<std::pair<int, int>>{};
}

bool TzmSetPrinter::TakesCustomSizes() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  const auto driver = BoundDriver();
  return driver && driver->CustomSizes();
}

TStringList* TzmSetPrinter::PaperList() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  FPaperList->Clear();
  if (Inert()) return FPaperList.get();
  DevModeLock lock = LockDevMode();
  for (const String& name : capabilityNames(ADevice, DC_PAPERNAMES)) FPaperList->Add(name);
  return FPaperList.get();
}

TStringList* TzmSetPrinter::BinList() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  FBinList->Clear();
  if (Inert()) return FBinList.get();
  DevModeLock lock = LockDevMode();
  CapabilitiesView view(ADevice);
  const std::size_t count = capabilityNumbers(ADevice, DC_BINS).size();
  std::vector<String> names = capabilityNames(ADevice, DC_BINNAMES);
  for (std::size_t i = 0; i < names.size() && i < count; ++i) FBinList->Add(names[i]);
  return FBinList.get();
}

bool TzmSetPrinter::SetPaperName(const String& PaperStr) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  PaperName(PaperStr);
  return PaperName() == PaperStr;
}

bool TzmSetPrinter::SetBinName(const String& BinStr) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  BinName(BinStr);
  return BinName() == BinStr;
}

}  // namespace zm
