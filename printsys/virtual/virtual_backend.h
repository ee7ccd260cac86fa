// The virtual spooler: printers from a description, each with a driver that
// behaves like a careful real one, a persistent forms database and PDF output.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "printsys/backend.h"
#include "printsys/caps_driver.h"
#include "printsys/virtual/description.h"

namespace printsys {
class FormsRules;
struct FormsPrinter;
}  // namespace printsys

namespace printsys::virt {

// The driver of one virtual printer: the driver core over its description.
class VirtualDriver : public CapsDriver {
 public:
  // UserForms are offered as papers when the printer takes custom sizes.
  VirtualDriver(DriverCaps Caps, std::vector<PaperInfo> UserForms)
      : CapsDriver(std::move(Caps), std::move(UserForms)) {}
};

class VirtualBackend : public Backend {
 public:
  // SpoolDir and StateDir empty: the settings PRINTSYS_SPOOL_DIR and
  // PRINTSYS_STATE_DIR, else folders under the user's data and state directories.
  explicit VirtualBackend(Description D, std::string SpoolDir = {}, std::string StateDir = {});
  ~VirtualBackend() override;

  std::string Kind() const override { return "virtual"; }
  bool EnumPrinters(std::vector<PrinterRecord>& Out) override;
  std::u16string DefaultPrinter() override;
  std::shared_ptr<const Driver> OpenDriver(const std::u16string& Printer) override;
  bool AddForm(const std::u16string& Printer, const FormRecord& Form) override;
  bool SetForm(const std::u16string& Printer, const std::u16string& Name,
               const FormRecord& Form) override;
  bool DeleteForm(const std::u16string& Printer, const std::u16string& Name) override;
  bool EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) override;
  std::unique_ptr<JobOutput> OpenJob(const JobTicket& Ticket) override;

  // Changes the installed printers, as an administrator would between two calls.
  void Replace(Description D);
  const std::string& SpoolDir() const { return spoolDir_; }
  const std::string& StateDir() const { return stateDir_; }

 private:
  const VirtualPrinter* find(const std::u16string& Name) const;
  // The paper numbers of every printer of this spooler; takes the mutex.
  std::set<WORD> allPaperNumbers() const;
  // What the forms rules need of Printer; false with
  // ERROR_INVALID_PRINTER_NAME when there is none. Takes the mutex.
  bool formsPrinter(const std::u16string& Printer, FormsPrinter& Out) const;

  mutable std::mutex mutex_;
  Description d_;
  std::string spoolDir_;
  std::string stateDir_;
  std::unique_ptr<FormsRules> forms_;
};

// The virtual back end the settings describe: PRINTSYS_PRINTERS names a
// description file; empty means the built-in printers. Throws DescriptionError.
std::shared_ptr<VirtualBackend> CreateFromSettings();

}  // namespace printsys::virt
