/*
 * Answers printer listings, driver openings and form calls from a CUPS server, and decides at
 * start-up whether there is such a server to use. EnumPrinters makes the whole list and keeps it
 * with an index, the change times and the lpoptions stamp; askAlone later refreshes a single queue
 * against that state, so that FindPrinter and EnumPrintersFor can often answer without a new list.
 * Opening a driver takes the queue's cached capabilities, lays the user's destination options over
 * a copy and adds the user's forms. A Budget bounds the waiting of a whole call, and after a
 * time-out quiet() makes calls fail at once for a while. The kept state is guarded by mutex_,
 * which is not held while the server is being asked.
 */
#include "printsys/cups/cups_backend.h"
#include "printsys/cups/cups_internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>

#include "printsys/cups/cups_driver.h"
#include "printsys/cups/cups_options.h"
#include "printsys/cups/dest_options.h"
#include "printsys/cups/libcups.h"
#include "printsys/cups/lpoptions.h"
#include "printsys/forms_rules.h"
#include "printsys/settings.h"
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/winspool.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

namespace printsys::cups {

Timeouts TimeoutsFromSettings() {
  Timeouts t;
  t.requestSeconds = CupsTimeoutSetting();
  // Reaching the server may not take longer than the whole call: with 2 seconds for a call the
  // 3000 ms default drops to 2000, with 5 seconds it stays 3000.
  t.connectMs = std::min(t.connectMs, static_cast<int>(t.requestSeconds * 1000));
  return t;
}

// Members are initialised in the order the class declares them, and forms_ reads stateDir_, so
// stateDir_ must stay declared before it. The parameter StateDir may already be moved from by
// then.
CupsBackend::CupsBackend(std::shared_ptr<LibCups> Api, Timeouts T, std::string StateDir)
    : api_(std::move(Api)),
      t_(T),
      stateDir_(StateDir.empty() ? StateDirSetting() : std::move(StateDir)),
      forms_(std::make_unique<FormsRules>(stateDir_.empty() ? std::string()
                                                            : stateDir_ + "/forms.json")) {}

// Defined here and not in the header, where FormsRules is only declared: the unique_ptr needs the
// complete type to delete it.
CupsBackend::~CupsBackend() = default;

// quietUntilMs_ is atomic, so this can be asked with or without mutex_ held. It starts at 0, a
// moment already past, which means not quiet.
bool CupsBackend::Unresponsive() const {
  const long long now =
      std::chrono::duration_cast<std::chrono::milliseconds>(Budget::Clock::now().time_since_epoch())
          .count();
  return now < quietUntilMs_;
}

std::string ServerAddress() { return serverName(); }

// Empty unless calls are failing at once just now. The %g drops needless zeros: 5.0 reads "5" and
// 2.5 reads "2.5".
std::string CupsBackend::Trouble() const {
  if (!Unresponsive()) return {};
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", t_.requestSeconds);
  return "the CUPS server " + ServerAddress() + " did not answer within " + seconds + " s";
}

// Sets the same error code a real time-out gives, so a caller that returns on true needs to set
// none itself.
bool CupsBackend::quiet() {
  if (!Unresponsive()) return false;
  SetLastError(ERROR_TIMEOUT);
  return true;
}

bool CupsBackend::EnumPrinters(std::vector<PrinterRecord>& Out) {
  Out.clear();
  if (quiet()) return false;
  Budget budget(this, t_.requestSeconds);
  Connection c(*api_, t_, budget);
  // A refused connection gives ERROR_TIMEOUT here as well. CreateIfServerHasQueues tells the cases
  // apart by Unresponsive and ConnectTimedOut, not by this code.
  if (!c.http) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  ipp_t* request = newRequest(IPP_OP_CUPS_GET_PRINTERS, "");
  // When each queue last changed, so that inside one spooler view the list
  // tells whether capabilities already fetched still hold. (It is cheap to
  // ask for; the queue's model and device URI are not, and come with its
  // options when its driver is first opened.)
  static const char* const kAttrs[] = {"printer-name", "printer-type",
                                       "printer-config-change-time"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                kAttrs);
  // Starts as an error so that a status left unset cannot pass for success.
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  IppPtr response(api_->DoRequest(c.http, request, "/", status));
  // A server without queues answers not-found.
  const bool none = status == IPP_STATUS_ERROR_NOT_FOUND;
  if (!none && (!response || requestFailed(status))) {
    SetLastError(budget.TimedOut() ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
    return false;
  }
  // The stamp is taken before the instances are read. If the files change in between, the stamp
  // kept is the older one and askAlone sees a difference and lists again; in the other order the
  // change would go unnoticed.
  const std::string stamp = LpoptionsStamp();
  const std::vector<InstanceName> instances = LpoptionsInstances();
  std::vector<std::string> queues;
  // Points into response, so it is good only while response lives; flush copies it into strings.
  const char* name = nullptr;
  int type = 0;
  Listed listed;
  std::map<std::string, Listed> seen;
  // Turns what was gathered for one printer into records, then resets for the next; without a name
  // it just resets, so repeated calls do no harm. A queue Lab with the instances draft and Best
  // gives Lab/Best, Lab/draft, Lab.
  auto flush = [&] {
    if (name) {
      seen[name] = listed;
      DWORD attributes = (type & CUPS_PRINTER_REMOTE) ? 0x10u : 0x40u;  // network or local
      // A queue's instances come just before it, sorted as libcups sorts
      // them: binding takes the first listed name the text contains, and an
      // instance's name contains its queue's.
      std::vector<std::string> own;
      for (const auto& i : instances)
        if (!AsciiCaseCompare(i.queue, name)) own.push_back(i.instance);
      std::sort(own.begin(), own.end(),
                [](const auto& a, const auto& b) { return AsciiCaseCompare(a, b) < 0; });
      for (const auto& i : own)
        Out.push_back({Utf8ToUtf16(std::string(name) + "/" + i), u"", attributes});
      Out.push_back({Utf8ToUtf16(name), u"", attributes});
      queues.emplace_back(name);
    }
    name = nullptr;
    type = 0;
    listed = Listed();
  };
  for (ipp_attribute_t* a = response ? ippFirstAttribute(response.get()) : nullptr; a;
       a = ippNextAttribute(response.get())) {
    const char* n = ippGetName(a);
    // Attributes come as one flat sequence, in which a nameless separator stands between two
    // printers. It ends the current printer, as does an attribute of another group.
    if (!n || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      flush();
      continue;
    }
    if (!std::strcmp(n, "printer-name") && ippGetValueTag(a) == IPP_TAG_NAME)
      name = ippGetString(a, 0, nullptr);
    else if (!std::strcmp(n, "printer-type") && ippGetValueTag(a) == IPP_TAG_ENUM)
      type = ippGetInteger(a, 0);
    else if (!std::strcmp(n, "printer-config-change-time") && ippGetValueTag(a) == IPP_TAG_INTEGER)
      listed.configChangeTime = ippGetInteger(a, 0);
  }
  // No separator need follow the last printer, which would be lost without this.
  flush();
  {
    // The change times are stored together with the view they were read in: queueCaps relies on
    // them only while that same view, other than 0, is current.
    std::lock_guard lock(mutex_);
    listed_ = std::move(seen);
    listedView_ = SpoolerView::Current();
  }

  // Printers on the network without a queue, where DNS-SD discovery runs.
  std::map<std::string, std::shared_ptr<Discovered>> found;
  // Discovery gets what is left of the call's time, at most kDiscoveryMs. With nothing left it is
  // skipped and the call still succeeds with the server's queues.
  const int wait = std::min(kDiscoveryMs, budget.RemainingMs());
  if (wait > 0 && LpoptionsFilesSafe() && api_->DiscoveryAvailable()) {
    struct Collect {
      const std::vector<std::string>* queues;
      std::map<std::string, std::shared_ptr<Discovered>>* found;
    } collect{&queues, &found};
    // Handed to a C library, so it captures nothing and gets its state through data. Returning 1
    // asks libcups to go on; 0 would end the search at the first printer passed over.
    auto cb = [](void* data, unsigned flags, cups_dest_t* dest) -> int {
      auto* c = static_cast<Collect*>(data);
      if ((flags & CUPS_DEST_FLAGS_REMOVED) || !dest || !dest->name || dest->instance) return 1;
      for (const auto& q : *c->queues)
        if (!AsciiCaseCompare(q, dest->name)) return 1;
      // dest belongs to libcups and may be gone after the callback, so a copy is kept; DestPtr
      // then owns it. deviceCaps uses it later to connect to the printer.
      cups_dest_t* copy = nullptr;
      if (cupsCopyDest(dest, 0, &copy) == 1 && copy)
        (*c->found)[dest->name] = std::make_shared<Discovered>(Discovered{DestPtr(copy)});
      return 1;
    };
    api_->EnumDests(wait, cb, &collect);
    for (const auto& [n, d] : found) Out.push_back({Utf8ToUtf16(n), u"", 0x10u});
  }
  // List, index and stamp are replaced under one lock, because askAlone uses positions from
  // lastIndex_ in lastList_ and the two must belong together.
  std::lock_guard lock(mutex_);
  discovered_ = std::move(found);
  lastList_ = Out;
  lastIndex_.clear();
  // emplace keeps the first position should a name occur twice.
  for (std::size_t i = 0; i < Out.size(); ++i) lastIndex_.emplace(Out[i].name, i);
  lastListStamp_ = stamp;
  return true;
}

// Gives Enumerate without a request when there is no list yet, when the list lacks Name, or when
// Name was discovered on the network and so has no queue to ask about. Otherwise the server is
// asked for three attributes of that one queue. The result is reused within a view; view 0 means
// no view, and then nothing is reused.
CupsBackend::Alone CupsBackend::askAlone(const std::u16string& Name) {
  const unsigned long long view = SpoolerView::Current();
  auto [queue, instance] = splitName(Name);
  std::size_t at = 0;
  {
    std::lock_guard lock(mutex_);
    // Asked once a view: the step's other questions about Name take the answer.
    if (view != 0 && aloneView_ == view && aloneName_ == Name) return aloneAnswer_;
    auto it = lastIndex_.find(Name);
    if (!lastList_ || queue.empty() || discovered_.count(queue) || it == lastIndex_.end())
      return Alone::Enumerate;
    // Remembered because the lock is released during the request; the position is checked again
    // before the list is changed.
    at = it->second;
  }
  // Takes mutex_ itself, so it must not be called with the lock held: the mutex is not recursive.
  // The end of the method, which holds the lock, therefore sets the three fields directly.
  auto answer = [&](Alone A) {
    if (A == Alone::Failed) return A;  // asked again, as a failed list is
    std::lock_guard lock(mutex_);
    aloneView_ = view;
    aloneName_ = Name;
    aloneAnswer_ = A;
    return A;
  };
  // Instances come from the lpoptions files: changed files, a new list.
  if (LpoptionsStamp() != lastListStamp_) return answer(Alone::Enumerate);
  if (quiet()) return answer(Alone::Failed);
  // Declared outside the block so that the answer outlives the connection and the budget, which
  // are finished before mutex_ is taken again.
  IppPtr response;
  {
    Budget budget(this, t_.requestSeconds);
    Connection c(*api_, t_, budget);
    if (!c.http) {
      SetLastError(ERROR_TIMEOUT);
      return answer(Alone::Failed);
    }
    ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queueUri(queue));
    static const char* const kAttrs[] = {"printer-name", "printer-type",
                                         "printer-config-change-time"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  kAttrs);
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    response.reset(api_->DoRequest(c.http, request, ("/printers/" + queue).c_str(), status));
    // Tested before the status: a time-out is Failed and goes to the caller as an error, while an
    // error the server did answer with leads to a new list.
    if (budget.TimedOut()) {
      SetLastError(ERROR_TIMEOUT);
      return answer(Alone::Failed);
    }
    // Without a response no name is found below, so a deleted queue ends as Enumerate.
    if (requestFailed(status)) response.reset();
  }
  // The server matches queue names without regard to case; the list does not.
  ipp_attribute_t* a =
      response ? ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME) : nullptr;
  // If Lab was removed and lab created, the server still answers a question about Lab, but with
  // the name lab. The exact comparison below catches that.
  const char* actual = a ? ippGetString(a, 0, nullptr) : nullptr;
  // Gone, renamed or not answered: the whole list says what there is now.
  if (!actual || queue != actual) return answer(Alone::Enumerate);
  a = ippFindAttribute(response.get(), "printer-type", IPP_TAG_ENUM);
  const int type = a ? ippGetInteger(a, 0) : 0;
  a = ippFindAttribute(response.get(), "printer-config-change-time", IPP_TAG_INTEGER);
  Listed listed;
  listed.configChangeTime = a ? ippGetInteger(a, 0) : 0;
  const DWORD attributes = (type & CUPS_PRINTER_REMOTE) ? 0x10u : 0x40u;
  std::lock_guard lock(mutex_);
  // Another thread may have put a new list in place during the request, so the position must still
  // exist and still hold Name.
  if (!lastList_ || at >= lastList_->size() || (*lastList_)[at].name != Name) {
    aloneView_ = 0;  // the list changed meanwhile
    return Alone::Enumerate;
  }
  // The queue's record and its instances' ("Queue/Instance"), which come just
  // before it, found through the index so that no other record is touched.
  const std::u16string own = Utf8ToUtf16(queue), ownInstance = own + u"/";
  // Looked up by the queue's own name, since Name may be one of its instances.
  auto q = lastIndex_.find(own);
  if (q != lastIndex_.end()) {
    std::vector<PrinterRecord>& list = *lastList_;
    list[q->second].attributes = attributes;
    // Walks back from the queue over its instances. In Lab/Best, Lab/draft, Lab the queue is at 2,
    // so 1 and 0 are updated; i > 0 keeps i - 1 from running below the first record.
    for (std::size_t i = q->second;
         i > 0 && list[i - 1].name.compare(0, ownInstance.size(), ownInstance) == 0; --i)
      list[i - 1].attributes = attributes;
  }
  // Only the queue is known fresh inside this view.
  listed_ = {{queue, listed}};
  // listed_ now holds this queue alone, so within the view queueCaps takes its change time from
  // there and asks the server about other queues.
  listedView_ = view;
  aloneView_ = view;
  aloneName_ = Name;
  aloneAnswer_ = Alone::AsListed;
  return Alone::AsListed;
}

// False does not prove that the printer is gone: it also stands for no answer and for a list that
// must be made anew. The name is looked up again because askAlone released the lock.
bool CupsBackend::FindPrinter(const std::u16string& Name, PrinterRecord& Out, std::size_t& Listed) {
  if (askAlone(Name) != Alone::AsListed) return false;
  std::lock_guard lock(mutex_);
  auto it = lastIndex_.find(Name);
  if (!lastList_ || it == lastIndex_.end()) return false;
  Out = (*lastList_)[it->second];
  Listed = lastList_->size();
  return true;
}

// When Bound is still as listed, Out is the last list with the records of Bound's queue refreshed;
// the other records are as old as that list.
bool CupsBackend::EnumPrintersFor(const std::u16string& Bound, std::vector<PrinterRecord>& Out) {
  switch (askAlone(Bound)) {
    case Alone::Failed:
      Out.clear();
      return false;
    case Alone::Enumerate:
      return EnumPrinters(Out);
    case Alone::AsListed:
      break;
  }
  std::lock_guard lock(mutex_);
  if (!lastList_) return false;
  Out = *lastList_;
  return true;
}

// An empty string stands for no default as well as for no answer.
std::u16string CupsBackend::DefaultPrinter() {
  if (quiet()) return u"";
  Budget budget(this, t_.requestSeconds);
  Connection c(*api_, t_, budget);
  if (!c.http) return u"";
  if (!LpoptionsFilesSafe()) {
    // libcups would wait on the file for ever: the user's choice in the
    // environment, else the server's default.
    const char* env = std::getenv("LPDEST");
    // LPDEST goes before PRINTER, and an empty variable counts as unset. The name lp is passed
    // over in favour of the server's default.
    if (!env || !*env) env = std::getenv("PRINTER");
    if (env && *env && std::strcmp(env, "lp") != 0) return Utf8ToUtf16(env);
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    IppPtr answer(api_->DoRequest(c.http, newRequest(IPP_OP_CUPS_GET_DEFAULT, ""), "/", status));
    ipp_attribute_t* a = answer && !requestFailed(status)
                             ? ippFindAttribute(answer.get(), "printer-name", IPP_TAG_NAME)
                             : nullptr;
    const char* name = a ? ippGetString(a, 0, nullptr) : nullptr;
    return name ? Utf8ToUtf16(name) : u"";
  }
  DestPtr d(api_->GetDefaultDest(c.http));
  if (!d || !d->name) return u"";
  std::string name = d->name;
  // Joined as EnumPrinters lists it, such as Lab/draft, so that the name can be found in the list.
  if (d->instance && *d->instance) name += std::string("/") + d->instance;
  return Utf8ToUtf16(name);
}

// One budget covers both the capabilities and the options, so the two share a single call's
// waiting time.
std::shared_ptr<const Driver> CupsBackend::OpenDriver(const std::u16string& Printer) {
  Budget budget(this, t_.requestSeconds);
  return openDriver(budget, Printer);
}

std::shared_ptr<const Driver> CupsBackend::openDriver(Budget& B, const std::u16string& Printer) {
  std::shared_ptr<const QueueDescription> q = caps(B, Printer);
  if (!q) return nullptr;
  // The description from caps is shared with the cache and other drivers, so the user's defaults
  // go into a copy. The reference below hides the method caps for the rest of this function.
  QueueDescription mine = *q;
  DriverCaps& caps = mine.caps;
  caps.name = Printer;
  Options jobOptions;
  auto [queue, instance] = splitName(Printer);
  bool isQueue = false;
  {
    std::lock_guard lock(mutex_);
    // A discovered name counts as a queue once cache_ holds it: queueCaps stores there through
    // buildCaps, deviceCaps does not.
    isQueue = !discovered_.count(queue) || cache_.count(Utf8ToUtf16(queue));
  }
  if (isQueue) {
    // The user's defaults for the destination (lpoptions), then the queue's.
    const std::string stamp = LpoptionsStamp();
    std::shared_ptr<const DestOptions> known;
    {
      std::lock_guard lock(mutex_);
      auto it = destCache_.find(Printer);
      // Kept options hold while neither the queue's configuration nor the lpoptions files changed.
      // A change time of 0 means unknown and never matches. The key is the full name, so an
      // instance has its own entry.
      if (it != destCache_.end() && it->second->configChangeTime == q->extras.configChangeTime &&
          q->extras.configChangeTime != 0 && it->second->lpoptions == stamp)
        known = it->second;
    }
    if (!known) {
      auto fresh = std::make_shared<DestOptions>();
      fresh->configChangeTime = q->extras.configChangeTime;
      fresh->lpoptions = stamp;
      // These came in the same answer as the capabilities, which saves a request. They are absent
      // when the queue was read through libcups' destination information.
      if (q->extras.serverOptions) {
        fresh->options = WithLpoptions(*q->extras.serverOptions, queue, instance);
      } else if (!LpoptionsFilesSafe()) {
        // libcups would wait on the file for ever; the capabilities hold
        // the server's defaults.
      } else {
        Connection c(*api_, t_, B);
        DestPtr d(c.http ? api_->GetNamedDest(c.http, queue.c_str(), instance.c_str()) : nullptr);
        if (!d) {
          SetLastError(B.TimedOut() || !c.http ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
          return nullptr;
        }
        fresh->options = optionsOf(d.get());
      }
      std::lock_guard lock(mutex_);
      // Two threads may both have fetched the options; the later one replaces the entry, and the
      // shared pointer keeps the earlier one alive for its user.
      destCache_[Printer] = fresh;
      known = fresh;
    }
    jobOptions = ApplyDestOptions(mine, known->options);
    // Capabilities built from a list inside a view leave these to the options.
    for (const auto& [name, value] : known->options) {
      if (caps.driver.empty() && name == "printer-make-and-model") caps.driver = Utf8ToUtf16(value);
      if (caps.port.empty() && name == "device-uri") caps.port = Utf8ToUtf16(value);
    }
    // Reached when neither the capabilities nor the options named a device: the port is then the
    // queue's own address.
    if (caps.port.empty()) caps.port = Utf8ToUtf16(queueUri(queue));
  }
  FormsPrinter fp;
  fp.customSizes = caps.customSizes;
  for (const auto& p : caps.papers) fp.papers.push_back(p.info);
  std::vector<PaperInfo> userForms = forms_->UserForms(fp, knownPaperNumbers(fp.papers));
  // caps refers to mine, which is emptied by this move, so fp had to be filled before. The cached
  // description stays as it was.
  return std::make_shared<CupsDriver>(std::move(caps), std::move(userForms), std::move(jobOptions));
}

std::shared_ptr<const QueueDescription> CupsBackend::formsCaps(Budget& B,
                                                               const std::u16string& Printer) {
  // Cleared first, so that a printer the server does not know is told apart
  // from a server that did not answer, which keeps its own code.
  SetLastError(ERROR_SUCCESS);
  std::shared_ptr<const QueueDescription> q = caps(B, Printer);
  // For an empty name, caps returns null without setting a code; this line supplies it.
  if (!q && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PRINTER_NAME);
  return q;
}

// Discovered printers are not in cache_, so their numbers come in through Own alone. Takes mutex_,
// so the caller must not hold it.
std::set<WORD> CupsBackend::knownPaperNumbers(const std::vector<PaperInfo>& Own) {
  std::set<WORD> out;
  for (const auto& p : Own) out.insert(p.number);
  std::lock_guard lock(mutex_);
  for (const auto& [name, queue] : cache_)
    if (queue)
      for (const auto& p : queue->caps.papers) out.insert(p.info.number);
  return out;
}

// Appends to Out, so it has to come in empty. Papers and margins share their index.
bool CupsBackend::formsPrinter(const std::u16string& Printer, FormsPrinter& Out) {
  Budget budget(this, t_.requestSeconds);
  std::shared_ptr<const QueueDescription> q = formsCaps(budget, Printer);
  if (!q) return false;
  Out.name = Printer;
  const DriverCaps& caps = q->caps;
  for (const auto& p : caps.papers) {
    Out.papers.push_back(p.info);
    // Left, top, right, bottom in tenths of a millimetre, the order loadPapers stores them in.
    Out.margins.push_back({p.margins[0], p.margins[1], p.margins[2], p.margins[3]});
  }
  // A queue with a custom-size range cancels a job on a size outside it.
  Out.customSizes = caps.customSizes;
  std::copy(std::begin(caps.customMin), std::end(caps.customMin), Out.customMin);
  std::copy(std::begin(caps.customMax), std::end(caps.customMax), Out.customMax);
  return true;
}

// The && matters twice: the forms are left alone when the printer cannot be read, with the error
// code formsCaps set, and p.papers is filled before its numbers are collected.
bool CupsBackend::AddForm(const std::u16string& Printer, const FormRecord& Form) {
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Add(p, Form, knownPaperNumbers(p.papers));
}

bool CupsBackend::SetForm(const std::u16string& Printer, const std::u16string& Name,
                          const FormRecord& Form) {
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Set(p, Name, Form);
}

bool CupsBackend::DeleteForm(const std::u16string& Printer, const std::u16string& Name) {
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Delete(p, Name);
}

bool CupsBackend::EnumForms(const std::u16string& Printer, std::vector<FormRecord>& Out) {
  Out.clear();
  FormsPrinter p;
  return formsPrinter(Printer, p) && forms_->Enum(p, Out);
}

std::shared_ptr<Backend> Create() {
  auto b = std::make_shared<CupsBackend>(RealLibCups(), TimeoutsFromSettings());
  std::vector<PrinterRecord> records;
  // A server that stopped answering stays the print system: its calls fail
  // at once for a while instead of each waiting again.
  if (!b->EnumPrinters(records)) return b->Unresponsive() ? b : nullptr;
  view::ShareEnumeration(b.get(), records);
  return b;
}

bool ServerMayExist() {
  auto exists = [](const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
  };
  // When set, this variable decides alone. A host name gives true unchecked, while a value
  // starting with a slash is taken as a socket path that must exist.
  const char* server = std::getenv("CUPS_SERVER");
  // A server named by its socket is there only if the socket is.
  if (server && *server) return *server != '/' || exists(server);
  const char* home = std::getenv("HOME");
  if (home && *home && exists(std::string(home) + "/.cups/client.conf")) return true;
  const char* root = std::getenv("CUPS_SERVERROOT");
  if (exists(std::string(root && *root ? root : "/etc/cups") + "/client.conf")) return true;
  if (exists("/run/cups/cups.sock") || exists("/var/run/cups/cups.sock")) return true;
  // libcups falls back to localhost; a port nobody listens on refuses at once.
  const char* portText = std::getenv("IPP_PORT");
  // Text that is no positive number falls back to 631: "abc" gives 0 and so 631, "8631" gives
  // 8631.
  const int port = portText && std::atoi(portText) > 0 ? std::atoi(portText) : 631;
  // Both loopback addresses are tried, as a server may listen on just one. A family the system
  // lacks is skipped.
  for (int family : {AF_INET, AF_INET6}) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    // The socket does not block, so a connection still under way is waited for up to
    // kProbeConnectMs. poll also reports a failed connection as ready; SO_ERROR is what tells
    // success from a refusal.
    if (!open && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      open = ::poll(&p, 1, kProbeConnectMs) == 1 &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    if (open) return true;
  }
  return false;
}

std::string ConfiguredServer() {
  if (const char* server = std::getenv("CUPS_SERVER"); server && *server) return server;
  // The ServerName line of a client.conf, as libcups reads it.
  auto serverName = [](const std::string& Path) -> std::string {
    std::ifstream in(Path);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key, value;
      // Lines with fewer than two words are skipped, and a missing file yields no lines at all. "#
      // ServerName a" has the key "#" and is passed over; the first ServerName found wins, and
      // words after its value are ignored.
      if (!(words >> key >> value)) continue;
      if (AsciiCaseCompare(key, "ServerName") == 0) return value;
    }
    return "";
  };
  const char* home = std::getenv("HOME");
  // A user's file without a ServerName does not end the search; the system's file is read next.
  if (home && *home)
    if (std::string s = serverName(std::string(home) + "/.cups/client.conf"); !s.empty()) return s;
  const char* root = std::getenv("CUPS_SERVERROOT");
  return serverName(std::string(root && *root ? root : "/etc/cups") + "/client.conf");
}

std::shared_ptr<Backend> CreateIfServerHasQueues(ServerFound* Found, bool Patient) {
  auto found = [&](ServerFound F) {
    if (Found) *Found = F;
  };
  // Set ahead of the early return below, so that the caller's variable holds a result on that path
  // too.
  found(ServerFound::None);
  if (!ServerMayExist()) return nullptr;
  Timeouts t = TimeoutsFromSettings();
  Timeouts probeTimeouts = t;
  // Only the time to connect is shortened. A server that took the connection still gets the full
  // request time before it counts as unresponsive.
  if (!Patient) probeTimeouts.connectMs = std::min(t.connectMs, kProbeConnectMs);
  auto api = RealLibCups();
  auto probe = std::make_shared<CupsBackend>(api, probeTimeouts);
  std::vector<PrinterRecord> records;
  // A server that took the connection and then did not answer is the
  // machine's print system, broken: its calls fail rather than falling back.
  if (!probe->EnumPrinters(records)) {
    // The probe itself is returned, because it holds the quiet period: a new back end would start
    // without one and wait again.
    if (probe->Unresponsive()) {
      found(ServerFound::Unresponsive);
      return probe;
    }
    found(api->ConnectTimedOut() ? ServerFound::TimedOut : ServerFound::Refused);
    return nullptr;
  }
  // records also holds printers discovered on the network, so a server without queues counts as
  // Queues when discovery found a printer.
  found(records.empty() ? ServerFound::NoQueues : ServerFound::Queues);
  if (records.empty()) return nullptr;
  // A back end keeps the time-outs it was made with, so later calls need a new one with the usual
  // connect time. It has made no list of its own yet, so its first askAlone gives Enumerate.
  auto b = std::make_shared<CupsBackend>(RealLibCups(), t);
  view::ShareEnumeration(b.get(), records);
  return b;
}

}  // namespace printsys::cups
