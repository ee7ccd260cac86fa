// The CUPS back end: the queues of a CUPS server as printers.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "printsys/backend.h"

typedef struct _http_s http_t;

namespace printsys {
class FormsRules;
struct FormsPrinter;
}  // namespace printsys

namespace printsys::cups {

class LibCups;

struct Timeouts {
  int connectMs = 3000;       // to reach the server
  double requestSeconds = 5;  // all one call waits for the server, its requests together
  double quietSeconds = 30;   // after a call timed out, later calls fail at once this long
};

// The time-outs of the settings: PRINTSYS_CUPS_TIMEOUT (seconds) for a call.
Timeouts TimeoutsFromSettings();

class Budget;
struct QueueDescription;

class CupsBackend : public Backend {
 public:
  // StateDir empty: PRINTSYS_STATE_DIR, else a folder under the user's state
  // directory (where the forms database lives, as for the virtual spooler).
  CupsBackend(std::shared_ptr<LibCups> Api, Timeouts T = {}, std::string StateDir = {});
  ~CupsBackend() override;

  std::string Kind() const override { return "cups"; }
  bool EnumPrinters(std::vector<PrinterRecord>& Out) override;
  bool EnumPrintersFor(const std::u16string& Bound, std::vector<PrinterRecord>& Out) override;
  bool FindPrinter(const std::u16string& Name, PrinterRecord& Out, std::size_t& Listed) override;
  std::u16string DefaultPrinter() override;
  std::shared_ptr<const Driver> OpenDriver(const std::u16string& Printer) override;
  bool AddForm(const std::u16string& Printer, const FormRecord& Form) override;
  bool SetForm(const std::u16string& Printer, const std::u16string& Name,
               const FormRecord& Form) override;
  bool DeleteForm(const std::u16string& Printer, const std::u16string& Name) override;
  bool EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) override;
  std::unique_ptr<JobOutput> OpenJob(const JobTicket& Ticket) override;

  const std::string& StateDir() const { return stateDir_; }
  // True while calls fail at once because a call timed out a moment ago.
  bool Unresponsive() const;
  std::string Trouble() const override;

 private:
  struct Discovered;
  struct DestOptions;
  // What the last list said of a queue.
  struct Listed {
    int configChangeTime = 0;
  };
  std::shared_ptr<const QueueDescription> caps(Budget& B, const std::u16string& Printer);
  std::shared_ptr<const QueueDescription> queueCaps(Budget& B, const std::string& Queue);
  // The queue's capabilities read afresh; Changed 0: when the queue last
  // changed as its answer says. Null with ERROR_INVALID_PRINTER_NAME when the
  // server has no queue of exactly that name.
  std::shared_ptr<const QueueDescription> buildCaps(Budget& B, http_t* Http,
                                                    const std::string& Queue, int Changed,
                                                    const std::string& MakeAndModel,
                                                    const std::string& Uri);
  std::shared_ptr<const QueueDescription> deviceCaps(Budget& B, const std::string& Name);
  std::shared_ptr<const Driver> openDriver(Budget& B, const std::u16string& Printer);
  // caps for a forms call: null with ERROR_INVALID_PRINTER_NAME for a printer
  // the server does not have, else with the code the failed request gave.
  std::shared_ptr<const QueueDescription> formsCaps(Budget& B, const std::u16string& Printer);
  // What the forms rules need of Printer's queue; false with LastError as
  // formsCaps sets it.
  bool formsPrinter(const std::u16string& Printer, FormsPrinter& Out);
  // The paper numbers of every queue whose capabilities are known, and Own.
  std::set<WORD> knownPaperNumbers(const std::vector<PaperInfo>& Own);
  bool quiet();
  // Name asked about alone, against the last list.
  enum class Alone {
    AsListed,   // still there: its records in the last list are brought up to date
    Enumerate,  // unknown to the last list, gone, renamed or changed: list again
    Failed,     // no answer (LastError says why)
  };
  Alone askAlone(const std::u16string& Name);

  std::shared_ptr<LibCups> api_;
  Timeouts t_;
  std::string stateDir_;
  std::unique_ptr<FormsRules> forms_;
  std::mutex mutex_;
  std::map<std::u16string, std::shared_ptr<const QueueDescription>> cache_;
  std::map<std::u16string, std::shared_ptr<const DestOptions>> destCache_;
  std::map<std::string, std::shared_ptr<Discovered>> discovered_;
  std::map<std::string, Listed> listed_;
  unsigned long long listedView_ = 0;  // the spooler view the list was made in
  // The last whole list given, and the lpoptions files it was made against.
  std::optional<std::vector<PrinterRecord>> lastList_;
  std::map<std::u16string, std::size_t> lastIndex_;  // each name's position in it
  // The spooler view Name was last asked about alone in, and what it gave.
  unsigned long long aloneView_ = 0;
  std::u16string aloneName_;
  Alone aloneAnswer_ = Alone::Enumerate;
  std::string lastListStamp_;
  std::atomic<long long> quietUntilMs_{0};  // steady clock
  friend class Budget;
};

// A back end over the server libcups finds (CUPS_SERVER, the client
// configuration); null when no server answers.
std::shared_ptr<Backend> Create();
// What looking for a server with queues found.
enum class ServerFound {
  None,          // nothing can be there to ask (ServerMayExist)
  Refused,       // nothing took the connection
  TimedOut,      // the connection was not taken within the connect time-out
  NoQueues,      // a server answered with no queue
  Queues,        // a server answered with queues
  Unresponsive,  // a server took the connection and then did not answer
};
// The same, but null also when the server has no queue. Quick to give up, as
// every program start asks (Patient: with the usual connect time-out, for a
// server the user named); libcups is not even loaded when no server can be
// there (ServerMayExist). Found, when given, says what was found.
std::shared_ptr<Backend> CreateIfServerHasQueues(ServerFound* Found = nullptr,
                                                 bool Patient = false);
// The server the user's environment names, found without libcups:
// CUPS_SERVER, else the ServerName of the user's client.conf, else of the
// system's (CUPS_SERVERROOT or /etc/cups); empty when none names one.
std::string ConfiguredServer();
// The server libcups talks to, as host:port (or the local socket's path).
std::string ServerAddress();
// Whether a CUPS server may be there to ask, found without libcups: a server
// named by CUPS_SERVER or a client.conf, the local socket, or something
// listening on the IPP port of this machine.
bool ServerMayExist();

}  // namespace printsys::cups
