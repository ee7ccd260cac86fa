// The one abstract back end every spooler and device-context call forwards to,
// and the driver object a back end gives for each of its printers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "printsys/devmode.h"
#include "printsys/document.h"
#include "printsys/types.h"

namespace printsys {

constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;

// One printer as the spooler enumerates it.
struct PrinterRecord {
  std::u16string name;
  std::u16string server;  // empty for local printers
  DWORD attributes = 0;
};

// A paper a driver offers. Sizes are in tenths of a millimetre, portrait.
struct PaperInfo {
  WORD number = 0;
  std::u16string name;
  LONG width = 0;
  LONG height = 0;
  bool userForm = false;  // a form of the spooler's forms database
};

struct BinInfo {
  WORD number = 0;
  std::u16string name;
};

// What a device context of the printer reports, in device pixels.
struct DeviceMetrics {
  int horzRes = 0;  // printable width
  int vertRes = 0;  // printable height
  int bitsPixel = 1;
  int planes = 1;
  int logPixelsX = 0;  // pixels per inch along the page's width
  int logPixelsY = 0;  // pixels per inch along the page's height
  int physicalWidth = 0;
  int physicalHeight = 0;
  int physicalOffsetX = 0;  // unprintable left margin
  int physicalOffsetY = 0;  // unprintable top margin
};

// A spooler form. Sizes in thousandths of a millimetre.
struct FormRecord {
  DWORD flags = 0;
  std::u16string name;
  SIZEL size{};
  RECTL imageableArea{};
};

// Where a job's document goes. The renderer writes the document's bytes through it.
class JobOutput {
 public:
  virtual ~JobOutput() = default;
  // Returns false when the bytes could not be taken; the job then fails.
  virtual bool Write(const unsigned char* data, std::size_t length) = 0;
  // Hands the finished document over; false when that failed.
  virtual bool Finish() = 0;
  // Drops the job; nothing reaches the printer.
  virtual void Abort() = 0;
  // Where the document ended up (a file for virtual printers, a job for queues).
  virtual std::string Destination() const = 0;

  // The format the document is drawn in: each back end chooses its own.
  virtual const DocumentFormat& Format() const = 0;
  // Whether the document holds every copy of the ticket's layout itself: an
  // output that stands for the paper (a virtual printer's PDF) does, each
  // copy starting on a new sheet; one whose spooler makes the copies (a
  // print server) is sent one.
  virtual bool HoldsCopies() const { return false; }
  // Told before Finish how many pages one copy of the document has.
  virtual void PageCount(int /*Pages*/) {}
  // What went wrong with the first write or hand-over that failed, in words;
  // empty when nothing did or the output cannot tell.
  virtual std::string FailureText() const { return std::string(); }
  // What the user should know of a job that was handed over but will not
  // print yet (a stopped queue holds it); empty when nothing.
  virtual std::string Notice() const { return std::string(); }
};

struct JobTicket {
  std::u16string printer;
  std::u16string title;
  std::vector<BYTE> devmode;  // the whole block the job prints with
  DocumentLayout layout;      // what the block asks for of the printer's driver
};

class Driver {
 public:
  virtual ~Driver() = default;

  virtual std::u16string PrinterName() const = 0;
  virtual std::u16string DriverName() const = 0;
  virtual std::u16string PortName() const = 0;
  virtual WORD DriverVersion() const = 0;
  virtual WORD DriverExtra() const = 0;  // bytes after the 220-byte record
  std::size_t BlockSize() const { return sizeof(DEVMODEW) + DriverExtra(); }
  virtual DWORD SupportedFields() const = 0;
  virtual bool CustomSizes() const = 0;
  virtual int MaxCopies() const = 0;

  // Papers (driver papers first, then the user forms it accepts) and bins.
  virtual std::vector<PaperInfo> Papers() const = 0;
  virtual std::vector<BinInfo> Bins() const = 0;
  // The resolutions a block may choose (pixels per inch across, down), the
  // default first; empty for a driver that names none.
  virtual std::vector<std::pair<int, int>> Resolutions() const { return {}; }

  // Writes a fresh block with the driver's defaults into Block (BlockSize bytes).
  virtual void FillDefaults(DEVMODEW* Block) const = 0;
  // Validates Block in place, repairing what it cannot accept to its defaults.
  // Available is the number of bytes the caller's block really has. Returns 1,
  // or a negative value with the block untouched when the block is not this
  // driver's (dmSize, dmDriverExtra) or does not fit in Available.
  virtual LONG Merge(DEVMODEW* Block, std::size_t Available) const = 0;
  // Metrics of a device context made from a merged block.
  virtual DeviceMetrics Metrics(const DEVMODEW* Block) const = 0;

  // Out becomes the block a caller's In stands for: the defaults when In is
  // null, In merged over them when it is this driver's. Returns false, with
  // the defaults in Out, when In is foreign (dmSize, dmDriverExtra, fewer
  // than BlockSize of its Available bytes) or the merge refuses it.
  bool MergedBlock(const DEVMODEW* In, std::size_t Available, std::vector<BYTE>& Out) const;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string Kind() const = 0;  // "virtual", "cups"

  // The printers now, in enumeration order; false when the spooler cannot answer.
  virtual bool EnumPrinters(std::vector<PrinterRecord>& Out) = 0;
  // The same, for a step about the printer Bound only: a back end may answer
  // with the list it gave last when the print system, asked about Bound
  // alone, still has Bound as listed there (so a settings write does not cost
  // more with more printers). Other printers may then be as they were.
  virtual bool EnumPrintersFor(const std::u16string& /*Bound*/, std::vector<PrinterRecord>& Out) {
    return EnumPrinters(Out);
  }
  // Name's record, for a step about that printer alone: true when the print
  // system, asked about Name only, still has it as the back end's last list
  // did; Listed is then that list's length. False when it cannot tell that way
  // (no list yet, Name not in it, gone, no answer): the caller enumerates.
  virtual bool FindPrinter(const std::u16string& /*Name*/, PrinterRecord& /*Out*/,
                           std::size_t& /*Listed*/) {
    return false;
  }
  // The default printer's name; empty when the machine has none.
  virtual std::u16string DefaultPrinter() = 0;
  // The driver of a printer; null when no printer of that exact name exists.
  virtual std::shared_ptr<const Driver> OpenDriver(const std::u16string& Printer) = 0;

  // Spooler forms, shared by all printers of the back end. Each returns false
  // on failure with an error code in LastError.
  virtual bool AddForm(const std::u16string& Printer, const FormRecord& Form) = 0;
  virtual bool SetForm(const std::u16string& Printer, const std::u16string& Name,
                       const FormRecord& Form) = 0;
  virtual bool DeleteForm(const std::u16string& Printer, const std::u16string& Name) = 0;
  virtual bool EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) = 0;

  // Opens a job; null (with LastError set) when the printer cannot take one.
  virtual std::unique_ptr<JobOutput> OpenJob(const JobTicket& Ticket) = 0;

  // Why the print system is failing now (a server that stopped answering);
  // empty while it works.
  virtual std::string Trouble() const { return {}; }
};

// The installed back end. On first use it is chosen by PRINTSYS_BACKEND:
// "virtual", "cups" or "auto" (the default: CUPS when a server answers with at
// least one queue, otherwise virtual). Throws std::runtime_error when the
// setting names an unknown back end or the chosen one cannot start.
Backend& CurrentBackend();
// What callers above the spooler may know of the back end in use, which is
// chosen first when none is installed (throwing as CurrentBackend does): its
// kind ("virtual", "cups"), and the folder its virtual printers write their
// PDFs to (its own, else the PRINTSYS_SPOOL_DIR setting; empty when neither
// names one).
std::string BackendKind();
std::string VirtualSpoolDir();
// Replaces the installed back end (tests, tools). Null returns to the setting.
void InstallBackend(std::shared_ptr<Backend> B);
// The installed back end's Trouble(); empty when none is installed yet.
std::string InstalledBackendTrouble();
// Builds the back end the settings name, without installing it. In "auto"
// mode a CUPS server named by CUPS_SERVER or a client.conf that does not
// answer is an error (std::runtime_error naming it), not a reason to fall
// back on the virtual printers.
std::shared_ptr<Backend> CreateBackendFromSettings();
// What the installed back end lists and why it was chosen ("the queues of
// the CUPS server HOST:PORT", "the virtual printers (...)"); empty when none
// is installed yet.
std::string BackendChoice();

}  // namespace printsys
