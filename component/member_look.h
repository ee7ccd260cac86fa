// One member's look at the spooler: the view its spooler calls share and,
// when it ends, what those calls met kept as the component's print-system
// error. Not installed.
#pragma once

#include <string>

#include "component/zmSetPrinter.h"
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/winspool.h"

namespace zm {

class TzmSetPrinter::MemberLook {
 public:
  explicit MemberLook(const TzmSetPrinter& C) : c_(C) {}
  // For a step about the bound printer alone (printsys::SpoolerView).
  MemberLook(const TzmSetPrinter& C, const std::u16string& Bound) : c_(C), view_(Bound) {}
  ~MemberLook() {
    const printsys::SpoolerTally& now = printsys::ThreadSpoolerTally();
    try {
      if (now.failures != failures_) {
        c_.FPrintSystemError = now.failureCode;
        c_.FPrintSystemErrorText = printsys::Utf8ToUtf16(now.failureText);
      } else if (now.answers != answers_) {
        c_.FPrintSystemError = printsys::ERROR_SUCCESS;
        c_.FPrintSystemErrorText.clear();
      }
    } catch (...) {
      // Without room for the reason the code still tells.
    }
  }
  MemberLook(const MemberLook&) = delete;
  MemberLook& operator=(const MemberLook&) = delete;

 private:
  const TzmSetPrinter& c_;
  printsys::SpoolerView view_;
  unsigned long long answers_ = printsys::ThreadSpoolerTally().answers;
  unsigned long long failures_ = printsys::ThreadSpoolerTally().failures;
};

}  // namespace zm
