#include "printsys/forms_rules.h"

#include <cstdio>

#include "printsys/text.h"
#include "printsys/winspool.h"

namespace printsys {

namespace {

bool isDriverPaper(const FormsPrinter& P, const std::u16string& Name) {
  for (const auto& paper : P.papers)
    if (paper.name == Name) return true;
  return false;
}

std::string driverPaperText(const FormsPrinter& P, const std::u16string& Name) {
  return "'" + Utf16ToUtf8(Name) + "' is a paper of " + Utf16ToUtf8(P.name) +
         "'s driver, not a user form";
}

std::string millimetres(double Tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Tenths / 10.0);
  return text;
}

// Whether P takes Form's size as a custom size; when not, why, with the range
// it takes. A printer without custom sizes keeps to its own papers, which the
// size check after selecting the form reports; a queue with a range cancels
// a job on a size outside it, so such a form is refused here.
bool inCustomRange(const FormsPrinter& P, const FormRecord& Form, std::string& Why) {
  if (!P.customSizes || P.customMax[0] <= 0 || P.customMax[1] <= 0) return true;
  // Form sizes are thousandths of a millimetre, the range tenths.
  const LONG w = Form.size.cx, h = Form.size.cy;
  if (w >= P.customMin[0] * 100 && w <= P.customMax[0] * 100 && h >= P.customMin[1] * 100 &&
      h <= P.customMax[1] * 100)
    return true;
  Why = "'" + Utf16ToUtf8(Form.name) + "' measures " + millimetres(w / 100.0) + " x " +
        millimetres(h / 100.0) + " mm; " + Utf16ToUtf8(P.name) + " takes custom sizes from " +
        millimetres(P.customMin[0]) + " x " + millimetres(P.customMin[1]) + " to " +
        millimetres(P.customMax[0]) + " x " + millimetres(P.customMax[1]) + " mm (width x height)";
  return false;
}

}  // namespace

FormsRules::FormsRules(std::string StorePath)
    : store_(std::make_unique<FormsStore>(std::move(StorePath))) {}

std::vector<PaperInfo> FormsRules::UserForms(const FormsPrinter& P,
                                             const std::set<WORD>& Reserved) {
  if (!P.customSizes) return {};
  std::vector<StoredForm> stored;
  if (!store_->ListFor(P.papers, stored, Reserved)) return {};
  return UserFormPapers(stored, P.papers);
}

bool FormsRules::Add(const FormsPrinter& P, const FormRecord& Form,
                     const std::set<WORD>& Reserved) {
  // The driver's own papers are not forms of the database.
  if (isDriverPaper(P, Form.name)) {
    SetLastError(ERROR_ALREADY_EXISTS, driverPaperText(P, Form.name));
    return false;
  }
  std::string why;
  if (!inCustomRange(P, Form, why)) {
    SetLastError(ERROR_INVALID_PARAMETER, why);
    return false;
  }
  // No printer may see a form under one of its own papers' numbers.
  return store_->Add(Form, Reserved);
}

bool FormsRules::mayChange(const FormsPrinter& P, const std::u16string& Name,
                           const FormRecord* Form) {
  if (isDriverPaper(P, Name)) {
    SetLastError(ERROR_ACCESS_DENIED, driverPaperText(P, Name));
    return false;
  }
  std::string why;
  if (Form && !inCustomRange(P, *Form, why)) {
    SetLastError(ERROR_INVALID_PARAMETER, why);
    return false;
  }
  return true;
}

bool FormsRules::Set(const FormsPrinter& P, const std::u16string& Name, const FormRecord& Form) {
  return mayChange(P, Name, &Form) && store_->Set(Name, Form);
}

bool FormsRules::Delete(const FormsPrinter& P, const std::u16string& Name) {
  return mayChange(P, Name, nullptr) && store_->Delete(Name);
}

bool FormsRules::Enum(const FormsPrinter& P, std::vector<FormRecord>& Out) const {
  Out.clear();
  const int none[4] = {};
  for (size_t i = 0; i < P.papers.size(); ++i) {
    int m[4] = {};
    const int(&margins)[4] = i < P.margins.size() ? m : none;
    if (i < P.margins.size())
      for (int k = 0; k < 4; ++k) m[k] = P.margins[i][k];
    Out.push_back(DriverPaperForm(P.papers[i], margins));
  }
  return AppendStoredForms(*store_, Out);
}

}  // namespace printsys
