// User-defined papers: a named spooler form, selected in the bound printer's
// block and verified through the device metrics.
#include "component/zmSetPrinter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "component/devmode_lock.h"
#include "component/member_look.h"
#include "printsys/backend.h"
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/winspool.h"

namespace zm {

using namespace printsys;

namespace {

// A printer opened for form changes, and why it did not open.
struct FormsPrinter {
  PrinterHandle handle;
  DWORD openError = ERROR_SUCCESS;  // why the printer did not open
  std::string openText;
  explicit FormsPrinter(const WCHAR* Device) : handle(Device, &allAccess) {
    if (!handle.get()) {
      openError = GetLastError();
      openText = LastErrorText();
    }
  }
  HANDLE get() const { return handle.get(); }

 private:
  // Form changes need all access.
  static constexpr PRINTER_DEFAULTSW allAccess{nullptr, nullptr, PRINTER_ALL_ACCESS};
};

// Copies at most Slot - 1 characters of Text into Slot and ends it with a NUL.
template <std::size_t Slot>
void copyName(WCHAR (&Out)[Slot], const String& Text) {
  std::memset(Out, 0, sizeof Out);
  const std::size_t n = std::min(Text.size(), Slot - 1);
  std::memcpy(Out, Text.data(), n * sizeof(WCHAR));
}

constexpr int kFormNameChars = 64;
constexpr LONG kMicronsPerTenth = 100;  // forms are in thousandths, the block in tenths of a mm
constexpr int kToleranceTenths = 2;

// A size no driver takes must not overflow on its way to the spooler, which refuses it.
// A size the spooler cannot hold becomes 0, which it refuses.
LONG microns(int Tenths) {
  const std::int64_t m = static_cast<std::int64_t>(Tenths) * kMicronsPerTenth;
  return m > INT32_MAX || m < INT32_MIN ? 0 : static_cast<LONG>(m);
}

bool onNt() { return PlatformId() == VER_PLATFORM_WIN32_NT; }

String notSupportedText() {
  return Utf8ToUtf16("this platform (" + std::to_string(PlatformId()) +
                     ") has no spooler forms; nothing was changed");
}

// The spooler's reason for the failed form call just made on P, unless the
// printer did not even open: that is the reason then.
std::pair<DWORD, String> formError(const FormsPrinter& P) {
  if (P.openError != ERROR_SUCCESS) return {P.openError, Utf8ToUtf16(P.openText)};
  const DWORD code = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;
  return {code, Utf8ToUtf16(LastErrorText())};
}

}  // namespace

bool TzmSetPrinter::SetUserPaper(const String& UserPaperName, int CustomW, int CustomH) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return false;
  bool result = false;
  FFormError = ERROR_SUCCESS;
  FFormErrorText.clear();
  if (onNt()) {
    AddUserForm(UserPaperName, CustomW, CustomH);
    // A driver that takes custom sizes gives the page the size even when the
    // spooler stored no form; that is no registered paper.
    result = FFormError == ERROR_SUCCESS && PaperSizeMatches(CustomW, CustomH);
  } else {
    FFormError = ERROR_NOT_SUPPORTED;
    FFormErrorText = notSupportedText();
  }
  if (result && FCustomPaperName.empty()) FCustomPaperName = UserPaperName;
  if (!result) FCustomPaperName.clear();
  return result;
}

bool TzmSetPrinter::AddUserForm(const String& Name, int W, int H) {
  WCHAR nameBuffer[kFormNameChars];
  copyName(nameBuffer, Name);
  FetchPrinter();
  std::pair<DWORD, String> refusal{ERROR_SUCCESS, String()};
  {
    FormsPrinter printer(ADevice);
    const bool exists = FindPaperNumber(Name);
    String formName = Name;
    FORM_INFO_1W form{};
    form.Flags = FORM_USER;
    form.pName = formName.data();
    form.Size = {microns(W), microns(H)};
    form.ImageableArea = {0, 0, microns(W), microns(H)};
    BYTE* bytes = reinterpret_cast<BYTE*>(&form);
    // A name the buffer cuts names another form there: never change that one.
    const bool fits = Name.size() < static_cast<std::size_t>(kFormNameChars);
    if (exists) {
      if (!SetFormW(printer.get(), nameBuffer, 1, bytes)) refusal = formError(printer);
    } else if (!AddFormW(printer.get(), 1, bytes)) {
      // The add's reason, unless the form appeared meanwhile: then the set's.
      refusal = formError(printer);
      const bool taken = GetLastError() == ERROR_ALREADY_EXISTS;
      if (fits && SetFormW(printer.get(), nameBuffer, 1, bytes))
        refusal = {ERROR_SUCCESS, String()};
      else if (fits && taken)
        refusal = formError(printer);
    }
  }
  std::tie(FFormError, FFormErrorText) = refusal;

  bool result = false;
  {
    DevModeLock lock = LockDevMode();
    if (lock) {
      copyName(lock.get()->dmFormName, Name);
      int number = -1;
      result = FindPaperNumber(Name, number);
      // A form the driver does not list is chosen by its size.
      if (!result) number = DMPAPER_USER;
      try {
        DEVMODEW* dm = lock.get();
        dm->dmPaperSize = static_cast<SHORT>(number & 0xFFFF);
        dm->dmPaperLength = static_cast<SHORT>(H & 0xFFFF);
        dm->dmPaperWidth = static_cast<SHORT>(W & 0xFFFF);
        FCustomPaperName = Name;
        ApplyDevMode(dm);
      } catch (const framework::Exception&) {
        result = false;
      }
    }
  }
  GivePrinter();
  if (!result) {
    DeleteUserPaper(Name);
    // The clean-up's outcome is not this call's reason.
    std::tie(FFormError, FFormErrorText) = refusal;
  }
  return result;
}

bool TzmSetPrinter::PaperSizeMatches(int W, int H) {
  const int xDpi = YResolution();  // along the page's width
  const int yDpi = XResolution();  // along the page's height
  if (xDpi <= 0 || yDpi <= 0) return false;
  int pw = static_cast<int>(std::ceil(PaperWidth() * 254.0 / xDpi));
  int ph = static_cast<int>(std::ceil(PaperHeight() * 254.0 / yDpi));
  // The metrics describe the turned page; the form is given portrait.
  if (Orientation() == poLandscape) std::swap(pw, ph);
  auto within = [](std::int64_t wanted, std::int64_t got) {
    return wanted - kToleranceTenths <= got && got <= wanted + kToleranceTenths;
  };
  return within(W, pw) && within(H, ph);
}

bool TzmSetPrinter::DeleteUserPaper(const String& UserPaperName) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  bool result = false;
  if (Inert()) return false;
  FetchPrinter();
  FFormError = ERROR_SUCCESS;
  FFormErrorText.clear();
  if (onNt()) {
    FormsPrinter printer(ADevice);
    // Only a form the driver lists is the spooler's to delete.
    if (FindPaperNumber(UserPaperName)) {
      result = DeleteFormW(printer.get(), UserPaperName.c_str()) != 0;
      if (!result) std::tie(FFormError, FFormErrorText) = formError(printer);
    }
  } else {
    // True as "nothing to delete here"; the reason says that no form was touched.
    result = true;
    FFormError = ERROR_NOT_SUPPORTED;
    FFormErrorText = notSupportedText();
  }
  if (result) FCustomPaperName.clear();
  return result;
}

bool TzmSetPrinter::FormStored(const String& Name) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  const String printer = PrinterName();
  if (printer.empty()) return false;
  const PrinterHandle handle(printer.c_str());
  std::vector<FormRecord> forms;
  if (!EnumerateForms(handle.get(), forms)) return false;
  for (const FormRecord& f : forms)
    if (f.name == Name) return true;
  return false;
}

String TzmSetPrinter::UserFormsTrouble() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  const String printer = PrinterName();
  const auto driver = BoundDriver();
  if (!driver || !driver->CustomSizes()) return String();
  // A printer that does not open is the printer failing, said elsewhere.
  const PrinterHandle handle(printer.c_str());
  if (!handle.get()) return String();
  std::vector<FormRecord> forms;
  if (EnumerateForms(handle.get(), forms)) return String();
  // The printer or the server failing is said elsewhere; this is the store.
  const DWORD why = GetLastError();
  if (why == ERROR_INVALID_PRINTER_NAME || why == ERROR_TIMEOUT) return String();
  const std::string text = LastErrorText();
  return Utf8ToUtf16(text.empty() ? "the print system gave no reason" : text);
}

std::vector<String> TzmSetPrinter::CustomSizePrinters() {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  std::vector<String> names;
  std::vector<PrinterRecord> all;
  if (!view::EnumPrinters(all)) return names;
  for (const PrinterRecord& p : all)
    if (const auto d = view::OpenDriver(p.name); d && d->CustomSizes()) names.push_back(p.name);
  return names;
}

}  // namespace zm
