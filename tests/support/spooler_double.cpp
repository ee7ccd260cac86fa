/*
 * Puts switchable failures in front of another back end. An intercepted call goes through failNow,
 * which counts it, uses up an armed failure if there is one and reports it in the chosen way;
 * otherwise the call is forwarded. OpenJob wraps the real job in a DoubleJob so that document
 * writes can fail as well, with ShouldFail deciding for them. The counts, armed faults and
 * time-out flag share one mutex, which is released before the inner back end is called.
 * FailingWrites applies the same idea to state files.
 */
#include "tests/support/spooler_double.h"

#include <cerrno>
#include <stdexcept>

#include "printsys/lazy.h"
#include "printsys/winspool.h"

namespace testsupport {
namespace {

// A job whose writes fail while the double says so.
class DoubleJob : public printsys::JobOutput {
 public:
  DoubleJob(std::unique_ptr<printsys::JobOutput> Inner, SpoolerDouble& Owner)
      : inner_(std::move(Inner)), owner_(Owner) {}
  bool Write(const unsigned char* Data, std::size_t Length) override {
    // This asks ShouldFail and not failNow, so the armed Fault kind plays no part: a WriteJob
    // failure is reported as a write fault whatever was chosen.
    if (owner_.ShouldFail(Call::WriteJob)) {
      printsys::SetLastError(printsys::ERROR_WRITE_FAULT);
      return false;
    }
    return inner_->Write(Data, Length);
  }
  bool Finish() override { return inner_->Finish(); }
  void Abort() override { inner_->Abort(); }
  std::string Destination() const override { return inner_->Destination(); }
  const printsys::DocumentFormat& Format() const override { return inner_->Format(); }
  bool HoldsCopies() const override { return inner_->HoldsCopies(); }
  void PageCount(int Pages) override { inner_->PageCount(Pages); }

 private:
  std::unique_ptr<printsys::JobOutput> inner_;
  // Not owned: the double must outlive the jobs it opened.
  SpoolerDouble& owner_;
};

}  // namespace

void SpoolerDouble::Fail(Call C, int Times, Fault How) {
  std::lock_guard lock(mutex_);
  // Arming again replaces the earlier count and kind; it does not add to them.
  armed_[C] = {Times, How};
}

void SpoolerDouble::Clear() {
  std::lock_guard lock(mutex_);
  armed_.clear();
  calls_.clear();
  timedOut_ = false;
}

std::string SpoolerDouble::Trouble() const {
  {
    std::lock_guard lock(mutex_);
    if (timedOut_) return kTroubleText;
  }
  return inner_->Trouble();
}

int SpoolerDouble::Calls(Call C) {
  std::lock_guard lock(mutex_);
  return calls_[C];
}

bool SpoolerDouble::ShouldFail(Call C) {
  std::lock_guard lock(mutex_);
  ++calls_[C];
  auto it = armed_.find(C);
  // An entry used up to 0 stays in the map but no longer fails, and a negative count is not
  // decremented. Armed with 2, the first two calls fail and the third passes.
  if (it == armed_.end() || it->second.times == 0) return false;
  if (it->second.times > 0) --it->second.times;
  return true;
}

bool SpoolerDouble::failNow(Call C, bool SaysNoSuchPrinter) {
  Fault how;
  {
    // The kind is copied in its own scope because ShouldFail locks the same mutex, which is not
    // recursive.
    std::lock_guard lock(mutex_);
    auto it = armed_.find(C);
    how = it == armed_.end() ? Fault::Fails : it->second.how;
  }
  if (!ShouldFail(C)) return false;
  switch (how) {
    case Fault::Fails:
      printsys::SetLastError(printsys::ERROR_GEN_FAILURE);
      break;
    case Fault::Throws:
      throw std::runtime_error(kFaultText);
    case Fault::TimesOut: {
      std::lock_guard lock(mutex_);
      // The flag outlasts the failing call, so Trouble gives the time-out text until Clear.
      timedOut_ = true;
      printsys::SetLastError(printsys::ERROR_TIMEOUT);
      break;
    }
    case Fault::NoSuchPrinter:
      if (SaysNoSuchPrinter) printsys::SetLastError(printsys::ERROR_INVALID_PRINTER_NAME);
      break;
    case Fault::NoLibrary:
      printsys::lazy::Symbol(kMissingLibrary, "zm_not_there");
      break;
  }
  return true;
}

bool SpoolerDouble::EnumPrinters(std::vector<printsys::PrinterRecord>& Out) {
  if (failNow(Call::EnumPrinters)) return false;
  return inner_->EnumPrinters(Out);
}

std::u16string SpoolerDouble::DefaultPrinter() {
  if (failNow(Call::DefaultPrinter)) return std::u16string();
  return inner_->DefaultPrinter();
}

std::shared_ptr<const printsys::Driver> SpoolerDouble::OpenDriver(const std::u16string& Printer) {
  // A back end that has no such printer gives null and need not say why.
  if (failNow(Call::OpenDriver, false)) return nullptr;
  return inner_->OpenDriver(Printer);
}

bool SpoolerDouble::AddForm(const std::u16string& Printer, const printsys::FormRecord& Form) {
  if (failNow(Call::AddForm)) return false;
  return inner_->AddForm(Printer, Form);
}

bool SpoolerDouble::SetForm(const std::u16string& Printer, const std::u16string& Name,
                            const printsys::FormRecord& Form) {
  if (failNow(Call::SetForm)) return false;
  return inner_->SetForm(Printer, Name, Form);
}

bool SpoolerDouble::DeleteForm(const std::u16string& Printer, const std::u16string& Name) {
  if (failNow(Call::DeleteForm)) return false;
  return inner_->DeleteForm(Printer, Name);
}

std::unique_ptr<printsys::JobOutput> SpoolerDouble::OpenJob(const printsys::JobTicket& Ticket) {
  if (failNow(Call::OpenJob)) return nullptr;
  auto job = inner_->OpenJob(Ticket);
  if (!job) return nullptr;
  return std::make_unique<DoubleJob>(std::move(job), *this);
}

ssize_t FailingWrites::Write(int Fd, const void* Data, std::size_t Length) {
  {
    std::lock_guard lock(mutex_);
    if (left_ == 0) return StateFiles::Write(Fd, Data, Length);
    if (left_ > 0) --left_;
  }
  // A disk that fills up mid-file: half the bytes land, then the write fails.
  if (Length > 1) StateFiles::Write(Fd, Data, Length / 2);
  // Set after the partial write, which may change errno itself. A write of 9 bytes passes on 4,
  // one of 1 byte passes on none.
  errno = EIO;
  return -1;
}

}  // namespace testsupport
