#include "tests/support/spooler_double.h"

#include <cerrno>

#include "printsys/winspool.h"

namespace testsupport {
namespace {

// A job whose writes fail while the double says so.
class DoubleJob : public printsys::JobOutput {
 public:
  DoubleJob(std::unique_ptr<printsys::JobOutput> Inner, SpoolerDouble& Owner)
      : inner_(std::move(Inner)), owner_(Owner) {}
  bool Write(const unsigned char* Data, std::size_t Length) override {
    if (owner_.ShouldFail(Call::WriteJob)) {
      printsys::SetLastError(printsys::ERROR_WRITE_FAULT);
      return false;
    }
    return inner_->Write(Data, Length);
  }
  bool Finish() override { return inner_->Finish(); }
  void Abort() override { inner_->Abort(); }
  std::string Destination() const override { return inner_->Destination(); }
  Copies DocumentCopies() const override { return inner_->DocumentCopies(); }
  void PageCount(int Pages) override { inner_->PageCount(Pages); }

 private:
  std::unique_ptr<printsys::JobOutput> inner_;
  SpoolerDouble& owner_;
};

bool failed() {
  printsys::SetLastError(printsys::ERROR_GEN_FAILURE);
  return false;
}

}  // namespace

void SpoolerDouble::Fail(Call C, int Times) {
  std::lock_guard lock(mutex_);
  armed_[C] = Times;
}

void SpoolerDouble::Clear() {
  std::lock_guard lock(mutex_);
  armed_.clear();
  calls_.clear();
}

int SpoolerDouble::Calls(Call C) {
  std::lock_guard lock(mutex_);
  return calls_[C];
}

bool SpoolerDouble::ShouldFail(Call C) {
  std::lock_guard lock(mutex_);
  ++calls_[C];
  auto it = armed_.find(C);
  if (it == armed_.end() || it->second == 0) return false;
  if (it->second > 0) --it->second;
  return true;
}

bool SpoolerDouble::EnumPrinters(std::vector<printsys::PrinterRecord>& Out) {
  if (ShouldFail(Call::EnumPrinters)) return failed();
  return inner_->EnumPrinters(Out);
}

std::shared_ptr<const printsys::Driver> SpoolerDouble::OpenDriver(const std::u16string& Printer) {
  if (ShouldFail(Call::OpenDriver)) return nullptr;
  return inner_->OpenDriver(Printer);
}

bool SpoolerDouble::AddForm(const std::u16string& Printer, const printsys::FormRecord& Form) {
  if (ShouldFail(Call::AddForm)) return failed();
  return inner_->AddForm(Printer, Form);
}

bool SpoolerDouble::SetForm(const std::u16string& Printer, const std::u16string& Name,
                            const printsys::FormRecord& Form) {
  if (ShouldFail(Call::SetForm)) return failed();
  return inner_->SetForm(Printer, Name, Form);
}

bool SpoolerDouble::DeleteForm(const std::u16string& Printer, const std::u16string& Name) {
  if (ShouldFail(Call::DeleteForm)) return failed();
  return inner_->DeleteForm(Printer, Name);
}

std::unique_ptr<printsys::JobOutput> SpoolerDouble::OpenJob(const printsys::JobTicket& Ticket) {
  if (ShouldFail(Call::OpenJob)) {
    failed();
    return nullptr;
  }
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
  errno = EIO;
  return -1;
}

}  // namespace testsupport
