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
  // ERROR_ALREADY_EXISTS when the name is taken. The new form's paper number
  // is the next one of the range that no stored form and no paper number in
  // Reserved (the driver papers the caller knows of) uses.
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
// takes the first number free on this driver: renumbered rather than dropped,
// so a form never vanishes from a printer because a paper took its number;
// the store's order keeps that choice stable.
std::vector<PaperInfo> UserFormPapers(const std::vector<StoredForm>& Stored,
                                      const std::vector<PaperInfo>& DriverPapers);

// The spooler form of a driver paper (FORM_PRINTER): its size, and its
// imageable area inside Margins (left, top, right, bottom; tenths of a mm).
FormRecord DriverPaperForm(const PaperInfo& Paper, const int (&Margins)[4]);
// Appends the store's forms to Out; false with LastError when it cannot be read.
bool AppendStoredForms(const FormsStore& Store, std::vector<FormRecord>& Out);

}  // namespace printsys
