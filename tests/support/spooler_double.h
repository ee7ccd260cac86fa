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
  EnumPrinters,    // the spooler's printer list
  DefaultPrinter,  // the default printer's name
  OpenDriver,      // a printer's driver (opening a printer handle, capabilities)
  AddForm,
  SetForm,
  DeleteForm,
  OpenJob,   // starting a document
  WriteJob,  // a job's document bytes
};

// How an armed call fails.
enum class Fault {
  Fails,          // ERROR_GEN_FAILURE without a reason (ERROR_WRITE_FAULT for job writes)
  Throws,         // throws std::runtime_error(kFaultText)
  TimesOut,       // ERROR_TIMEOUT without a reason; Trouble() says why, as a server's does
  NoSuchPrinter,  // OpenDriver: null without a reason; the rest ERROR_INVALID_PRINTER_NAME
  NoLibrary,      // the call needs a library that cannot be loaded
};
// What a Throws fault throws and a TimesOut fault's Trouble() says.
inline constexpr const char* kFaultText = "the double's back end broke";
inline constexpr const char* kTroubleText = "the double's server did not answer within 1 s";
// The library a NoLibrary fault needs.
inline constexpr const char* kMissingLibrary = "libzm-not-installed.so.7";

class SpoolerDouble : public printsys::Backend {
 public:
  explicit SpoolerDouble(std::shared_ptr<printsys::Backend> Inner) : inner_(std::move(Inner)) {}

  // The next Times calls of C fail (Times < 0: until Clear) as How says.
  void Fail(Call C, int Times = 1, Fault How = Fault::Fails);
  void Clear();
  // How often C was called since the double was made or cleared.
  int Calls(Call C);

  std::string Kind() const override { return inner_->Kind(); }
  bool EnumPrinters(std::vector<printsys::PrinterRecord>& Out) override;
  std::u16string DefaultPrinter() override;
  std::shared_ptr<const printsys::Driver> OpenDriver(const std::u16string& Printer) override;
  bool AddForm(const std::u16string& Printer, const printsys::FormRecord& Form) override;
  bool SetForm(const std::u16string& Printer, const std::u16string& Name,
               const printsys::FormRecord& Form) override;
  bool DeleteForm(const std::u16string& Printer, const std::u16string& Name) override;
  bool EnumForms(const std::u16string& Printer, std::vector<printsys::FormRecord>& Out) override {
    return inner_->EnumForms(Printer, Out);
  }
  std::unique_ptr<printsys::JobOutput> OpenJob(const printsys::JobTicket& Ticket) override;
  std::string Trouble() const override;

  // Counts the call and consumes one armed failure; true when it must fail.
  bool ShouldFail(Call C);

 private:
  struct Armed {
    int times = 0;
    Fault how = Fault::Fails;
  };
  // Counts the call; when an armed failure is consumed, fails as it says
  // (sets last error, or throws) and returns true.
  bool failNow(Call C, bool SaysNoSuchPrinter = true);

  std::shared_ptr<printsys::Backend> inner_;
  mutable std::mutex mutex_;
  std::map<Call, Armed> armed_;
  std::map<Call, int> calls_;
  bool timedOut_ = false;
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
