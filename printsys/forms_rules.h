// The forms rules every back end shares: which stored forms a printer offers,
// under which numbers, and which adds, changes and deletes are refused, and
// why. A back end only says what a printer's driver has.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "printsys/backend.h"
#include "printsys/forms_store.h"

namespace printsys {

// One printer as the forms rules see it.
struct FormsPrinter {
  std::u16string name;
  std::vector<PaperInfo> papers;  // the driver's own; tenths of a millimetre
  // Per paper (left, top, right, bottom; tenths of a mm); empty: none.
  std::vector<std::array<int, 4>> margins;
  bool customSizes = false;  // whether it offers the stored forms at all
  // Width, height; tenths of a millimetre. A zero maximum: no range known,
  // any size is taken.
  LONG customMin[2] = {}, customMax[2] = {};
};

class FormsRules {
 public:
  explicit FormsRules(std::string StorePath);

  // The stored forms P offers beside its own papers, numbered so that none
  // takes a number of Reserved (every driver paper the back end knows of).
  // A store that cannot be read offers none; the driver's papers still work.
  std::vector<PaperInfo> UserForms(const FormsPrinter& P, const std::set<WORD>& Reserved);
  // Each returns false with LastError (and the reason) when refused.
  bool Add(const FormsPrinter& P, const FormRecord& Form, const std::set<WORD>& Reserved);
  bool Set(const FormsPrinter& P, const std::u16string& Name, const FormRecord& Form);
  bool Delete(const FormsPrinter& P, const std::u16string& Name);
  // P's own papers as FORM_PRINTER forms, then the stored forms.
  bool Enum(const FormsPrinter& P, std::vector<FormRecord>& Out) const;

  const FormsStore& Store() const { return *store_; }

 private:
  // Whether Name may be changed or deleted on P (a driver's own paper may
  // not), and Form, when given, is a size P takes.
  bool mayChange(const FormsPrinter& P, const std::u16string& Name, const FormRecord* Form);

  std::unique_ptr<FormsStore> store_;
};

}  // namespace printsys
