// The spooler's forms store: one file shared by every printer of a back end
// and every program, so user forms outlive the program that added them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "printsys/backend.h"

namespace printsys {

// User forms take paper numbers from this range: above DMPAPER_USER, and below
// 32768 so that a sign-extended dmPaperSize still reads them as positive.
constexpr WORD kFirstFormPaper = 257;
constexpr WORD kLastFormPaper = 32767;

struct StoredForm {
  FormRecord form;   // thousandths of a millimetre
  WORD paperNumber;  // stable across runs
  // Numbers the form was given on drivers whose own papers took paperNumber,
  // in the order given; recorded so that it keeps them while it exists.
  std::vector<WORD> otherNumbers;
};

// The file is JSON. Updates hold an exclusive flock on "<Path>.lock" for the
// whole read-change-write, and replace the file by renaming a synced temporary
// file beside it, so readers never need the lock and never see half a file.
class FormsStore {
 public:
  // Path is the database file; its folder is created on the first update.
  explicit FormsStore(std::string Path);

  // Each returns false with LastError set on failure; a damaged file is
  // reported (ERROR_FILE_CORRUPT) and left as it is.
  bool List(std::vector<StoredForm>& Out) const;
  // List, for a driver with DriverPapers: a form whose numbers the driver's
  // own papers all use is first given one more number (none that a stored
  // form, DriverPapers or Reserved uses), recorded in the file, so a setting
  // saved with it keeps naming it whatever forms are added later. When that
  // cannot be recorded the forms are listed as they are. False only when the
  // file cannot be read.
  bool ListFor(const std::vector<PaperInfo>& DriverPapers, std::vector<StoredForm>& Out,
               const std::set<WORD>& Reserved = {});
  // ERROR_ALREADY_EXISTS when the name is taken. The new form's paper number
  // is the next one of the range that no stored form (under any of its
  // numbers) and no paper number in Reserved (the driver papers the caller
  // knows of) uses.
  bool Add(const FormRecord& Form, const std::set<WORD>& Reserved = {});
  // Size and imageable area of the form Name; its name and paper number stay.
  bool Set(const std::u16string& Name,
           const FormRecord& Form);         // ERROR_INVALID_FORM_NAME when absent
  bool Delete(const std::u16string& Name);  // ERROR_INVALID_FORM_NAME when absent

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The stored forms a driver offers beside its own papers. A form named like
// one of DriverPapers is that paper and is left out. A form whose stored
// number one of DriverPapers uses (the printers changed since it was added)
// takes the first of its other numbers that the driver leaves free, so a
// form never vanishes from a printer because a paper took its number and
// always comes back under the same number. A form with no such number (the
// store could not record one) takes the first number that neither the driver
// nor any stored form uses.
std::vector<PaperInfo> UserFormPapers(const std::vector<StoredForm>& Stored,
                                      const std::vector<PaperInfo>& DriverPapers);

// The spooler form of a driver paper (FORM_PRINTER): its size, and its
// imageable area inside Margins (left, top, right, bottom; tenths of a mm).
FormRecord DriverPaperForm(const PaperInfo& Paper, const int (&Margins)[4]);
// Appends the store's forms to Out; false with LastError when it cannot be read.
bool AppendStoredForms(const FormsStore& Store, std::vector<FormRecord>& Out);

}  // namespace printsys
