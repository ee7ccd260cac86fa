// The driver of one CUPS queue: the driver core over capabilities read from
// the queue's IPP attributes, plus what a job needs to name them.
#pragma once

#include <string>
#include <vector>

#include "printsys/caps_driver.h"

namespace printsys::cups {

struct QueuePaper {
  PaperInfo info;       // tenths of a millimetre
  std::string keyword;  // the PWG media name
  int margins[4] = {};  // left, top, right, bottom; tenths of a millimetre
  int size[2] = {};     // width, length as the queue gives them; hundredths of a millimetre
  std::string choice;   // the description's PageSize choice, empty without one
  bool borderless = false;
};

struct QueueBin {
  BinInfo info;
  std::string keyword;  // media-source
  std::string choice;   // the description's InputSlot choice, empty without one
};

struct QueueResolution {
  int x = 0, y = 0;    // pixels per inch
  std::string choice;  // the description's Resolution choice, empty without one
};

// What a queue offers, as its attributes say.
struct QueueCaps {
  std::u16string name;
  std::u16string makeAndModel;
  std::u16string uri;
  int configChangeTime = 0;
  std::vector<QueuePaper> papers;  // at least one
  std::vector<QueueBin> bins;
  WORD defaultPaper = 0;
  WORD defaultBin = 0;
  WORD queueBin = 0;  // the description's default source
  // Whether the destination's options name a source (lpoptions or a default
  // the server holds, InputSlot-default): the queue's own is then unknown.
  bool sourceNamed = false;
  // The description's PageSize choices that the queue's media list lacks
  // under a size of their own ("EnvISOB5"), with the paper each stands for.
  std::vector<std::pair<std::string, WORD>> sizeAliases;
  std::vector<QueueResolution> resolutions;  // the first is the default
  // The description's ColorModel choices for grey and colour, and whether it
  // has a Duplex option; empty or false without a description.
  std::string grayChoice, colorChoice;
  bool describedDuplex = false;
  bool describedSizes = false;  // the description has a PageSize option
  SHORT defaultOrientation = DMORIENT_PORTRAIT;
  SHORT defaultCopies = 1;
  int resolutionX = 300, resolutionY = 300;  // pixels per inch, the default
  bool color = false;
  SHORT defaultColor = DMCOLOR_MONOCHROME;
  bool duplex = false;
  SHORT defaultDuplex = DMDUP_SIMPLEX;
  int maxCopies = 1;
  bool collate = false;  // both collated and uncollated copies
  SHORT defaultCollate = DMCOLLATE_FALSE;
  bool customSizes = false;
  LONG customMin[2] = {}, customMax[2] = {};  // width, height; tenths of a millimetre
};

// Sizes within this much of each other are the same paper, as the print
// system itself matches them; hundredths of a millimetre.
constexpr int kSizeTolerance = 50;

// The queue's paper of this size (hundredths of a millimetre), null for none.
const QueuePaper* PaperOfSize(const QueueCaps& Caps, int Width, int Length);
// The queue's paper a media name stands for: a PWG name, a printer
// description's size name ("A4") or a legacy one ("a4"); null for none.
const QueuePaper* PaperNamed(const QueueCaps& Caps, const std::string& Name);
// The queue's bin for a media-source keyword or a printer description's
// InputSlot choice ("Upper"); null for none.
const QueueBin* BinNamed(const QueueCaps& Caps, const std::string& Name);

// The queue's resolution of X by Y pixels per inch, null for none.
const QueueResolution* ResolutionOf(const QueueCaps& Caps, int X, int Y);
// The media-source keyword the server gives a description's InputSlot choice.
std::string SourceOfSlot(const std::string& Choice);
// Says Text on stderr, once in the process: what the back end had to guess.
void Notice(const std::string& Text);

using Options = std::vector<std::pair<std::string, std::string>>;

// Turns the options of a destination (lpoptions over the server's, as libcups
// gives them) into the starting settings: they replace the queue's defaults
// where the queue can take them. Returns the options a job passes on as they
// are: the ones that are neither a setting of the block nor a description of
// the printer.
// A value that names nothing of the queue is said on stderr, once.
Options ApplyDestOptions(QueueCaps& Caps, const Options& Dest);

// The capabilities a queue's attributes stand for: its papers keep their own
// margins, user forms and custom sizes the default paper's.
DriverCaps CapabilitiesOf(const QueueCaps& Caps);

class CupsDriver : public CapsDriver {
 public:
  // UserForms are offered as papers when the queue takes custom sizes;
  // JobOptions go with every job besides the block's settings.
  CupsDriver(QueueCaps Caps, std::vector<PaperInfo> UserForms, Options JobOptions = {});

  const QueueCaps& Caps() const { return caps_; }
  const Options& JobOptions() const { return jobOptions_; }

 private:
  QueueCaps caps_;
  Options jobOptions_;
};

// The bytes after the record in a CUPS queue's block.
constexpr WORD kCupsDriverExtra = 16;
constexpr WORD kCupsDriverVersion = 0x0201;

}  // namespace printsys::cups
