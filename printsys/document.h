// What a job's document is: how its pages go on paper (the layout the job
// layer reads from the block) and the format a back end wants it drawn in.
#pragma once

#include <memory>
#include <string>

#include "printsys/devmode.h"

namespace printsys {

class Driver;
class JobOutput;
namespace render {
class PageRenderer;
}

// How a job's pages go on paper.
struct DocumentLayout {
  int copies = 1;        // at least one
  bool collate = false;  // whole copies in turn (1 2 3, 1 2 3), else each sheet repeated (1 1, 2 2)
  bool duplex = false;   // both sides of each sheet are printed
  int pagesPerSheet = 1;  // pages drawn on one side of a sheet

  bool operator==(const DocumentLayout&) const = default;
};

// The layout a merged block asks for of its driver: a field the driver does
// not take leaves its part of the layout plain.
DocumentLayout LayoutOf(const DEVMODEW& Block, const Driver& D);

// A format a job's document can be drawn in: the media type a print server
// is told, and the renderer that draws documents of it through an output.
struct DocumentFormat {
  const char* mediaType;  // "application/pdf"
  std::unique_ptr<render::PageRenderer> (*create)(JobOutput& Output, const DocumentLayout& Layout,
                                                  const std::u16string& Title);
};

}  // namespace printsys
