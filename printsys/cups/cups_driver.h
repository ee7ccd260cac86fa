// The driver of one CUPS queue: the driver core over capabilities read from
// the queue's IPP attributes, plus what a job needs to name them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printsys/caps_driver.h"

namespace printsys::cups {

// Options by name, as libcups keeps them: name and value.
using Options = std::vector<std::pair<std::string, std::string>>;

// What the back end keeps of a queue beside its capabilities, to read the
// user's options against it. Papers are by their index in the capabilities.
struct QueueExtras {
  int configChangeTime = 0;
  // The destination's options as the server gives them, when the answer the
  // capabilities came from carried them (the lpoptions files not applied).
  std::optional<Options> serverOptions;
  // Each paper's width and length as the queue gives them; hundredths of a
  // millimetre.
  std::vector<std::array<int, 2>> sizes;
  // The description's PageSize choices that the queue's media list lacks
  // under a size of their own ("EnvISOB5"), with the paper each stands for.
  std::vector<std::pair<std::string, WORD>> sizeAliases;
};

// A queue as its attributes describe it. caps.ipp names each paper, bin and
// resolution in the order of caps.papers, caps.bins and caps.resolutions.
struct QueueDescription {
  DriverCaps caps;
  QueueExtras extras;
};

// Sizes within this much of each other are the same paper, as the print
// system itself matches them; hundredths of a millimetre.
constexpr int kSizeTolerance = 50;

// The queue's paper of this size (hundredths of a millimetre), null for none.
const DriverPaper* PaperOfSize(const QueueDescription& Q, int Width, int Length);
// The queue's paper a media name stands for: a PWG name, a printer
// description's size name ("A4") or a legacy one ("a4"); null for none.
const DriverPaper* PaperNamed(const QueueDescription& Q, const std::string& Name);
// The queue's bin for a media-source keyword or a printer description's
// InputSlot choice ("Upper"); null for none.
const BinInfo* BinNamed(const DriverCaps& Caps, const std::string& Name);

// Whether the queue prints at X by Y pixels per inch.
bool HasResolution(const DriverCaps& Caps, int X, int Y);
// The media-source keyword the server gives a description's InputSlot choice.
std::string SourceOfSlot(const std::string& Choice);
// Says Text on stderr, once in the process: what the back end had to guess.
void Notice(const std::string& Text);

// Turns the options of a destination (lpoptions over the server's, as libcups
// gives them) into the starting settings: they replace the queue's defaults
// where the queue can take them. Returns the options a job passes on as they
// are: the ones that are neither a setting of the block nor a description of
// the printer.
// A value that names nothing of the queue is said on stderr, once.
Options ApplyDestOptions(QueueDescription& Q, const Options& Dest);

class CupsDriver : public CapsDriver {
 public:
  // UserForms are offered as papers when the queue takes custom sizes, with
  // the margins of the default paper; JobOptions go with every job besides
  // the block's settings.
  CupsDriver(DriverCaps Caps, std::vector<PaperInfo> UserForms, Options JobOptions = {});

  const Options& JobOptions() const { return jobOptions_; }

 private:
  Options jobOptions_;
};

// The bytes after the record in a CUPS queue's block.
constexpr WORD kCupsDriverExtra = 16;
constexpr WORD kCupsDriverVersion = 0x0201;

}  // namespace printsys::cups
