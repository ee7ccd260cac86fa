// Test doubles at the print system's boundaries: a back end that wraps the
// real one so a test can make its calls fail and count them, and a state
// file system whose writes fail as a full disk's do.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "printsys/backend.h"
#include "printsys/state_files.h"

namespace testsupport {

enum class Call {
  EnumPrinters,  // the spooler's printer list
  OpenDriver,    // a printer's driver (opening a printer handle, capabilities)
  AddForm,
  SetForm,
  DeleteForm,
  OpenJob,   // starting a document
  WriteJob,  // a job's document bytes
};

class SpoolerDouble : public printsys::Backend {
 public:
  explicit SpoolerDouble(std::shared_ptr<printsys::Backend> Inner) : inner_(std::move(Inner)) {}

  // The next Times calls of C fail (Times < 0: until Clear) with ERROR_GEN_FAILURE
  // (ERROR_WRITE_FAULT for job writes).
  void Fail(Call C, int Times = 1);
  void Clear();
  // How often C was called since the double was made or cleared.
  int Calls(Call C);

  std::string Kind() const override { return inner_->Kind(); }
  bool EnumPrinters(std::vector<printsys::PrinterRecord>& Out) override;
  std::u16string DefaultPrinter() override { return inner_->DefaultPrinter(); }
  std::shared_ptr<const printsys::Driver> OpenDriver(const std::u16string& Printer) override;
  bool AddForm(const std::u16string& Printer, const printsys::FormRecord& Form) override;
  bool SetForm(const std::u16string& Printer, const std::u16string& Name,
               const printsys::FormRecord& Form) override;
  bool DeleteForm(const std::u16string& Printer, const std::u16string& Name) override;
  bool EnumForms(const std::u16string& Printer, std::vector<printsys::FormRecord>& Out) override {
    return inner_->EnumForms(Printer, Out);
  }
  std::unique_ptr<printsys::JobOutput> OpenJob(const printsys::JobTicket& Ticket) override;
  std::string Trouble() const override { return inner_->Trouble(); }

  // Counts the call and consumes one armed failure; true when it must fail.
  bool ShouldFail(Call C);

 private:
  std::shared_ptr<printsys::Backend> inner_;
  std::mutex mutex_;
  std::map<Call, int> armed_;
  std::map<Call, int> calls_;
};

// The double around the back end the last InstallPrinters put in place.
SpoolerDouble& Spooler();

// State files whose next Times writes (Times < 0: every one) write half their
// bytes and then fail with EIO. Installed for the double's lifetime.
class FailingWrites : public printsys::StateFiles {
 public:
  explicit FailingWrites(int Times) : left_(Times) {}
  ssize_t Write(int Fd, const void* Data, std::size_t Length) override;

 private:
  std::mutex mutex_;
  int left_;
};

class ScopedFailingWrites {
 public:
  explicit ScopedFailingWrites(int Times = 1) {
    printsys::InstallStateFiles(std::make_shared<FailingWrites>(Times));
  }
  ~ScopedFailingWrites() { printsys::InstallStateFiles(nullptr); }
  ScopedFailingWrites(const ScopedFailingWrites&) = delete;
  ScopedFailingWrites& operator=(const ScopedFailingWrites&) = delete;
};

}  // namespace testsupport
