// A queue's IPP attributes as its capabilities are read from them, so that
// the reading does not depend on where the attributes come from: a server's
// answer, or a table. Not installed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printsys/cups/cups_driver.h"
#include "printsys/cups/cups_ppd.h"
#include "printsys/cups/libcups.h"

namespace printsys::cups {

// Attributes by their IPP names ("media-default", "copies-supported"); a
// missing one, or one of another syntax, gives no values.
class AttributeSet {
 public:
  virtual ~AttributeSet() = default;
  // keyword, name, text or URI values
  virtual std::vector<std::string> Strings(const char* Name) const = 0;
  // integer or enum values
  virtual std::vector<int> Integers(const char* Name) const = 0;
  // rangeOfInteger values, lower and upper
  virtual std::vector<std::pair<int, int>> Ranges(const char* Name) const = 0;
  // resolution values in pixels per inch
  virtual std::vector<std::pair<int, int>> Resolutions(const char* Name) const = 0;
  // The first value of a collection, null for none.
  virtual std::unique_ptr<AttributeSet> Collection(const char* Name) const = 0;
};

// One size the queue offers, with the margins the printer keeps on it:
// hundredths of a millimetre.
struct MediaSize {
  std::string media;  // the name the queue gives it
  int width = 0, length = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

class QueueAttributes : public AttributeSet {
 public:
  // Every size with its margins, as the queue's media database gives them.
  virtual std::vector<MediaSize> Media() const = 0;
  // A size, or an attribute's value, in the words the server has for it;
  // empty or the value itself without any.
  virtual std::string MediaText(const MediaSize& Size) const = 0;
  virtual std::string ValueText(const char* Attribute, const std::string& Value) const = 0;
};

// The description of the queue Name that its attributes and its printer
// description (not present for none) give.
QueueDescription DescribeQueue(const std::u16string& Name, const QueueAttributes& Attributes,
                               const PpdDescription& Ppd);

// Where a queue's attributes are read from: libcups' destination information
// (cupsCopyDestInfo), or one answer asking only for what DescribeQueue reads,
// read whole.
enum class Reading { DestInfo, WholeAnswer };

// The description of the server's queue Queue from its attributes read How
// and its printer description as the server gives it; none when the server
// gave no attributes. Either way the words for sizes and values are those
// of cupsLocalizeDestMedia and cupsLocalizeDestValue. Read whole, the
// description also carries when the queue last changed and the
// destination's options; NoSuchQueue (when given) then tells a server that
// has no queue of exactly that name from one whose answer failed.
std::optional<QueueDescription> FetchQueue(LibCups& Api, http_t* Http, const std::string& Queue,
                                           Reading How, bool* NoSuchQueue = nullptr);

}  // namespace printsys::cups
