// zmsetprinter form add / form delete: user-defined papers through the component.
#include <charconv>
#include <cmath>
#include <ostream>

#include "component/zmSetPrinter.h"
#include "tools/cli.h"

namespace cli {
namespace {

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
  if (C.YResolution() <= 0 || C.XResolution() <= 0) return {0, 0};
  int w = static_cast<int>(std::ceil(C.PaperWidth() * 254.0 / C.YResolution()));
  int h = static_cast<int>(std::ceil(C.PaperHeight() * 254.0 / C.XResolution()));
  if (C.Orientation() == zm::poLandscape) std::swap(w, h);
  return {w, h};
}

int formAdd(const Args& A, std::ostream& Out) {
  const auto& p = A.Positional();
  if (p.size() != 4) throw UsageError("form add needs NAME WIDTH HEIGHT");
  const std::string& name = p[1];
  const int width = positiveTenths(p[2], "WIDTH");
  const int height = positiveTenths(p[3], "HEIGHT");
  zm::TzmSetPrinter c(nullptr);
  BindPrinter(c, A);
  const bool ok = c.SetUserPaper(Utf16(name), width, height);
  if (A.Has("--json")) {
    PrintJson(Out, {{"SetUserPaper", ok}});
  } else {
    const auto [w, h] = pageTenths(c);
    Out << "form '" << name << "' on " << Utf8(c.PrinterName()) << ": the page "
        << (ok ? "now measures " : "does not measure ") << width << " x " << height
        << " tenths of a millimetre";
    if (!ok) Out << " (it measures " << w << " x " << h << ")";
    Out << "\n";
  }
  return ok ? 0 : 1;
}

int formDelete(const Args& A, std::ostream& Out) {
  const auto& p = A.Positional();
  if (p.size() != 2) throw UsageError("form delete needs NAME");
  const std::string& name = p[1];
  zm::TzmSetPrinter c(nullptr);
  BindPrinter(c, A);
  const bool ok = c.DeleteUserPaper(Utf16(name));
  if (A.Has("--json")) {
    PrintJson(Out, {{"DeleteUserPaper", ok}});
  } else if (ok) {
    Out << "form '" << name << "' deleted\n";
  } else {
    Out << "form '" << name << "' not deleted: " << Utf8(c.PrinterName())
        << " lists no paper of that name, or the spooler refused\n";
  }
  return ok ? 0 : 1;
}

}  // namespace

int RunForm(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream&) {
  Args args(Raw, {"--json"}, {"--printer"});
  const auto& p = args.Positional();
  if (p.empty()) throw UsageError("form needs add or delete");
  if (p[0] == "add") return formAdd(args, Out);
  if (p[0] == "delete") return formDelete(args, Out);
  throw UsageError("unknown form action '" + p[0] + "' (add, delete)");
}

}  // namespace cli
