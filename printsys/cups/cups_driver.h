// The driver of one CUPS queue: the virtual drivers' rules over capabilities
// read from the queue's IPP attributes, plus what a job needs to name them.
#pragma once

#include <string>
#include <vector>

#include "printsys/virtual/virtual_backend.h"

namespace printsys::cups {

struct QueuePaper {
  PaperInfo info;        // tenths of a millimetre
  std::string keyword;   // the PWG media name
  int margins[4] = {};   // left, top, right, bottom; tenths of a millimetre
};

struct QueueBin {
  BinInfo info;
  std::string keyword;   // media-source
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
  int resolutionX = 300, resolutionY = 300;  // pixels per inch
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

class CupsDriver : public virt::VirtualDriver {
 public:
  // UserForms are offered as papers when the queue takes custom sizes.
  CupsDriver(QueueCaps Caps, std::vector<PaperInfo> UserForms);

  LONG Merge(DEVMODEW* Block, std::size_t Available) const override;
  DeviceMetrics Metrics(const DEVMODEW* Block) const override;

  const QueueCaps& Caps() const { return caps_; }
  // The job's media keyword and media-source for a merged block.
  std::string MediaKeyword(const DEVMODEW* Block) const;
  std::string SourceKeyword(const DEVMODEW* Block) const;

 private:
  const QueuePaper* paper(WORD Number) const;

  QueueCaps caps_;
};

// The bytes after the record in a CUPS queue's block.
constexpr WORD kCupsDriverExtra = 16;
constexpr WORD kCupsDriverVersion = 0x0201;

}  // namespace printsys::cups
