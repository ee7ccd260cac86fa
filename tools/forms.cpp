// zmsetprinter form add / form delete: user-defined papers through the component.
#include <charconv>
#include <cmath>
#include <ostream>
#include <sstream>

#include "component/zmSetPrinter.h"
#include "tools/cli.h"

namespace cli {
namespace {

// The whole text must be one plain decimal number. std::from_chars takes no leading blank or plus
// sign, and p must reach the end, so '210mm' is refused. '40000' parses but is over the limit, and
// a number too large for int comes back as an error in ec.
int positiveTenths(const std::string& Text, const char* What) {
  int n = 0;
  const char* end = Text.data() + Text.size();
  auto [p, ec] = std::from_chars(Text.data(), end, n);
  // A device-mode block holds paper sizes in 16 bits.
  if (ec != std::errc() || p != end || Text.empty() || n <= 0 || n > 32767)
    throw UsageError(std::string(What) + " '" + Text +
                     "' is not a whole number of tenths of a millimetre from 1 to 32767");
  return n;
}

// The page as the printer now measures it, portrait, in tenths of a millimetre.
std::pair<int, int> pageTenths(zm::TzmSetPrinter& C) {
  // With no usable resolution there is nothing to divide by, so the size is given as 0 x 0.
  if (C.YResolution() <= 0 || C.XResolution() <= 0) return {0, 0};
  // An inch is 254 tenths of a millimetre. Rounding up makes good the fraction lost to whole
  // pixels: 4960 pixels at 600 per inch come to 2099.73 and are given as 2100.
  int w = static_cast<int>(std::ceil(C.PaperWidth() * 254.0 / C.YResolution()));
  int h = static_cast<int>(std::ceil(C.PaperHeight() * 254.0 / C.XResolution()));
  // The user gives WIDTH and HEIGHT for the upright sheet, so a landscape page is turned back
  // before the two are compared in a message.
  if (C.Orientation() == zm::poLandscape) std::swap(w, h);
  return {w, h};
}

// The spooler's refusal of the form change just made, for the user; empty
// when it took the change.
std::string refusal(const zm::TzmSetPrinter& C) {
  return C.LastFormError() == 0 ? std::string() : Utf8(C.LastFormErrorText());
}

int formAdd(const Args& A, std::ostream& Out, std::ostream& Err) {
  const auto& p = A.Positional();
  // The action word is itself the first positional, hence four for three arguments. Both sizes are
  // parsed before a printer is bound, so a mistyped number is reported without asking the print
  // system anything.
  if (p.size() != 4) throw UsageError("form add needs NAME WIDTH HEIGHT");
  const std::string& name = p[1];
  const int width = positiveTenths(p[2], "WIDTH");
  const int height = positiveTenths(p[3], "HEIGHT");
  zm::TzmSetPrinter c(nullptr);
  BindPrinter(c, A, Err);
  const bool ok = c.SetUserPaper(Utf16(name), width, height);
  const std::string refused = refusal(c);
  FailOnPrintSystemError(c);
  if (A.Has("--json")) {
    nlohmann::json answer = {{"SetUserPaper", ok}};
    if (!refused.empty()) answer["FormError"] = refused;
    PrintJson(Out, answer);
  } else if (ok) {
    Out << "form '" << name << "' on " << Utf8(c.PrinterName()) << ": the page now measures "
        << width << " x " << height << " tenths of a millimetre\n";
  } else if (!refused.empty()) {
    Err << "zmsetprinter form: form '" << name << "' not stored for " << Utf8(c.PrinterName())
        << ": " << refused << "\n";
  } else {
    // Said once the print system has answered every question it raises.
    std::ostringstream why;
    const auto [w, h] = pageTenths(c);
    why << "zmsetprinter form: form '" << name << "' on " << Utf8(c.PrinterName())
        << ": the page does not measure " << width << " x " << height
        << " tenths of a millimetre (it measures " << w << " x " << h << ")\n";
    if (!c.PrinterName().empty() && !c.TakesCustomSizes()) {
      why << "  " << Utf8(c.PrinterName())
          << " takes no sizes of its own, only its driver's papers";
      // Three endings are possible: the form is stored and other printers can use it, no printer
      // takes custom sizes at all, or such printers exist but the form is not stored, in which
      // case nothing is added.
      const auto takers = c.CustomSizePrinters();
      if (c.FormStored(Utf16(name)) && !takers.empty()) {
        why << "; the form was registered for the printers that do:";
        for (std::size_t i = 0; i < takers.size(); ++i) why << (i ? ", " : " ") << Utf8(takers[i]);
      } else if (takers.empty()) {
        why << "; no installed printer takes custom sizes";
      }
      why << "\n";
    }
    // The questions above went to the print system again, so it is checked again. The explanation
    // waits in a buffer so that it is not printed if this check throws.
    FailOnPrintSystemError(c);
    Err << why.str();
  }
  return ok ? 0 : 1;
}

int formDelete(const Args& A, std::ostream& Out, std::ostream& Err) {
  const auto& p = A.Positional();
  if (p.size() != 2) throw UsageError("form delete needs NAME");
  const std::string& name = p[1];
  zm::TzmSetPrinter c(nullptr);
  BindPrinter(c, A, Err);
  // True on a platform without forms too, where nothing was deleted.
  const bool deleted = c.DeleteUserPaper(Utf16(name));
  const std::string refused = refusal(c);
  FailOnPrintSystemError(c);
  const bool ok = deleted && refused.empty();
  if (A.Has("--json")) {
    // The answer carries the component's own result, while the exit status follows ok. The two can
    // differ: a true DeleteUserPaper beside a FormError still exits with 1.
    nlohmann::json answer = {{"DeleteUserPaper", deleted}};
    if (!refused.empty()) answer["FormError"] = refused;
    PrintJson(Out, answer);
    return ok ? 0 : 1;
  }
  if (ok) {
    Out << "form '" << name << "' deleted\n";
    return 0;
  }
  bool driverPaper = false;
  // Looked up only after a failed deletion, to choose the message. The name must match exactly,
  // and a user form of the same name does not count as a driver's paper.
  for (const auto& paper : c.NumberedPapers())
    if (!paper.UserForm && paper.Name == Utf16(name)) driverPaper = true;
  FailOnPrintSystemError(c);
  Err << "zmsetprinter form: form '" << name << "' not deleted: ";
  if (driverPaper)
    Err << "'" << name << "' is a paper of " << Utf8(c.PrinterName())
        << "'s driver, not a user-defined form, and cannot be deleted\n";
  else if (!refused.empty())
    Err << refused << "\n";
  else
    Err << Utf8(c.PrinterName()) << " lists no paper of that name, or the spooler refused\n";
  return 1;
}

}  // namespace

int RunForm(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json"}, {"--printer"});
  const auto& p = args.Positional();
  if (p.empty()) throw UsageError("form needs add or delete");
  if (p[0] == "add") return formAdd(args, Out, Err);
  if (p[0] == "delete") return formDelete(args, Out, Err);
  throw UsageError("unknown form action '" + p[0] + "' (add, delete)");
}

}  // namespace cli
