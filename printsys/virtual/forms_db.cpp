#include "printsys/virtual/forms_db.h"

#include "printsys/winspool.h"

namespace printsys::virt {

// Placeholder until the file-backed database lands: no forms, and every
// update fails, so callers see a spooler without form support.
FormsDatabase::FormsDatabase(std::string Path) : path_(std::move(Path)) {}

bool FormsDatabase::List(std::vector<StoredForm>& Out) const {
  Out.clear();
  return true;
}

bool FormsDatabase::Add(const FormRecord&) {
  SetLastError(ERROR_GEN_FAILURE);
  return false;
}

bool FormsDatabase::Set(const std::u16string&, const FormRecord&) {
  SetLastError(ERROR_GEN_FAILURE);
  return false;
}

bool FormsDatabase::Delete(const std::u16string&) {
  SetLastError(ERROR_GEN_FAILURE);
  return false;
}

}  // namespace printsys::virt
