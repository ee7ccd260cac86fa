// The virtual spooler's forms database: one file shared by every printer and
// every program, so user forms outlive the program that added them.
#pragma once

#include <string>
#include <vector>

#include "printsys/backend.h"

namespace printsys::virt {

struct StoredForm {
  FormRecord form;   // thousandths of a millimetre
  WORD paperNumber;  // stable across runs
};

class FormsDatabase {
 public:
  // Path is the database file; its folder is created on the first update.
  explicit FormsDatabase(std::string Path);

  // Each returns false with LastError set on failure; a damaged file is
  // reported (ERROR_FILE_CORRUPT) and left as it is.
  bool List(std::vector<StoredForm>& Out) const;
  bool Add(const FormRecord& Form);  // ERROR_ALREADY_EXISTS when the name is taken
  bool Set(const std::u16string& Name, const FormRecord& Form);   // ERROR_INVALID_FORM_NAME when absent
  bool Delete(const std::u16string& Name);                        // ERROR_INVALID_FORM_NAME when absent

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace printsys::virt
