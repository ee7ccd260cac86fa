/*
 * Adds, changes, deletes and lists a printer's forms through the current back end. The calls that
 * change forms need a handle opened with administer access and check their arguments before the
 * back end is asked; listing needs only an open handle. After a change is attempted, the drivers
 * held by the view are dropped so that later lookups see the new forms.
 */
#include "printsys/view.h"
#include "printsys/winspool_internal.h"

#include <cstring>

namespace printsys {
namespace {

bool formFromLevel1(DWORD Level, const BYTE* pForm, FormRecord& out) {
  if (Level != 1 || !pForm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  FORM_INFO_1W f;
  // Copied out because the byte pointer need not be aligned; the name inside is still the caller's
  // memory and is copied into the record below.
  std::memcpy(&f, pForm, sizeof f);
  if (!f.pName || !f.pName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER, "a form needs a name");
    return false;
  }
  if (f.Size.cx <= 0 || f.Size.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER, "a form size must be 1 to 32767 tenths of a millimetre");
    return false;
  }
  out.flags = f.Flags;
  out.name = f.pName;
  out.size = f.Size;
  out.imageableArea = f.ImageableArea;
  return true;
}

}  // namespace

using namespace spooler;

BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    OpenPrinter op;
    FormRecord f;
    // The handle is checked first, so a bad handle or missing access is reported ahead of a bad
    // form.
    if (!AdminHandle(hPrinter, op) || !formFromLevel1(Level, pForm, f)) return FALSE;
    // The result is held until the drivers are forgotten, which happens after a failure too: a
    // time-out does not prove that nothing changed.
    const bool done = CurrentBackend().AddForm(op.name, f);
    // The drivers the view holds may list the forms as they were.
    view::ForgetDrivers();
    return done ? TRUE : FALSE;
  });
}

BOOL SetFormW(HANDLE hPrinter, LPCWSTR pFormName, DWORD Level, BYTE* pForm) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    OpenPrinter op;
    FormRecord f;
    if (!AdminHandle(hPrinter, op) || !formFromLevel1(Level, pForm, f)) return FALSE;
    // This name selects the form, while the record carries a name of its own, so both are passed
    // on.
    if (!pFormName || !pFormName[0]) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    const bool done = CurrentBackend().SetForm(op.name, pFormName, f);
    // The drivers the view holds may list the forms as they were.
    view::ForgetDrivers();
    return done ? TRUE : FALSE;
  });
}

BOOL DeleteFormW(HANDLE hPrinter, LPCWSTR pFormName) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    OpenPrinter op;
    if (!AdminHandle(hPrinter, op)) return FALSE;
    if (!pFormName || !pFormName[0]) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    const bool done = CurrentBackend().DeleteForm(op.name, pFormName);
    // The drivers the view holds may list the forms as they were.
    view::ForgetDrivers();
    return done ? TRUE : FALSE;
  });
}

bool EnumerateForms(HANDLE hPrinter, std::vector<FormRecord>& Out) {
  Out.clear();
  return Guarded<bool>(false, [&] {
    OpenPrinter op;
    if (!FindOpen(hPrinter, op)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Filled locally, so a back end that fails halfway leaves Out empty.
    std::vector<FormRecord> forms;
    if (!CurrentBackend().EnumForms(op.name, forms)) return false;
    Out = std::move(forms);
    return true;
  });
}
}  // namespace printsys
