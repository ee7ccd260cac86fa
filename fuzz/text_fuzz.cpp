// Fuzz target for the printer's text channel and its line breaking: any
// bytes, decoded as a text file is and repeated into lines of any length, are
// written line by line in a font size the input picks. Every character must
// be drawn, once and in order (tabs and line ends excepted), and nothing but
// a lone character too wide for a line may reach past the right edge.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Printers.h"
#include "framework/PrnText.h"
#include "framework/TextFiles.h"
#include "printsys/backend.h"
#include "printsys/dc.h"
#include "printsys/render/renderer.h"
#include "printsys/virtual/description.h"
#include "printsys/virtual/virtual_backend.h"

namespace {

using printsys::render::FontMetricsPt;
using printsys::render::PageRenderer;

struct Part {
  double x;      // points from the paper's left edge
  double width;  // points
  int clusters;  // how many places a line could end inside the part
  std::u16string text;
};
std::vector<Part> drawn;

// The PDF renderer, with every drawing of text written down.
class Recorder : public PageRenderer {
 public:
  explicit Recorder(std::unique_ptr<PageRenderer> Inner) : inner_(std::move(Inner)) {}
  bool BeginPage(double W, double H) override { return inner_->BeginPage(W, H); }
  bool EndPage() override { return inner_->EndPage(); }
  bool SetFont(const std::u16string& Face, double Size, bool Bold, bool Italic) override {
    return inner_->SetFont(Face, Size, Bold, Italic);
  }
  FontMetricsPt Metrics() override { return inner_->Metrics(); }
  double TextWidth(const std::u16string& Text) override {
    measured_ = Text;
    haveEnds_ = false;
    return inner_->TextWidth(Text);
  }
  bool DrawText(double X, double Y, const std::u16string& Text) override {
    drawn.push_back({X, inner_->TextWidth(Text), 1, Text});
    return inner_->DrawText(X, Y, Text);
  }
  bool PrefixWidths(const std::u16string& Text, std::vector<double>& Ends) override {
    measured_ = Text;
    const bool ok = inner_->PrefixWidths(Text, Ends);
    ends_ = Ends;
    haveEnds_ = true;
    return ok;
  }
  bool DrawTextPart(double X, double Y, const std::u16string& Text, std::size_t First,
                    std::size_t Count) override {
    // The channel draws only what it measured last: a part of what it took
    // apart, or the whole of what it measured whole.
    if (Text != measured_ || First + Count > Text.size() || Count == 0) std::abort();
    if (!haveEnds_) {
      if (First != 0 || Count != Text.size()) std::abort();
      inner_->PrefixWidths(Text, ends_);  // the same shaping, for the bookkeeping
    }
    double before = 0;
    for (std::size_t i = First; i-- > 0;)
      if (ends_[i] >= 0) {
        before = ends_[i];
        break;
      }
    int clusters = 0;
    for (std::size_t i = First; i < First + Count; ++i) clusters += ends_[i] >= 0;
    // A part always ends where a line may end.
    if (ends_[First + Count - 1] < 0) std::abort();
    drawn.push_back({X, ends_[First + Count - 1] - before, clusters, Text.substr(First, Count)});
    return inner_->DrawTextPart(X, Y, Text, First, Count);
  }
  bool Finish() override { return inner_->Finish(); }
  std::string ErrorText() const override { return inner_->ErrorText(); }

 private:
  std::unique_ptr<PageRenderer> inner_;
  std::u16string measured_;
  std::vector<double> ends_;
  bool haveEnds_ = false;
};

std::unique_ptr<PageRenderer> recording(const printsys::DocumentFormat& Format,
                                        printsys::JobOutput& Output,
                                        const printsys::DocumentLayout& Layout,
                                        const std::u16string& Title) {
  auto inner = Format.create(Output, Layout, Title);
  if (!inner) return nullptr;
  return std::make_unique<Recorder>(std::move(inner));
}

// Job output that keeps nothing: the PDF is made, never stored.
class Discard : public printsys::JobOutput {
 public:
  const printsys::DocumentFormat& Format() const override { return printsys::render::PdfFormat(); }
  bool Write(const unsigned char*, std::size_t) override { return true; }
  bool Finish() override { return true; }
  void Abort() override {}
  std::string Destination() const override { return "discarded"; }
};

class DiscardingPrinters : public printsys::virt::VirtualBackend {
 public:
  DiscardingPrinters()
      : VirtualBackend(printsys::virt::BuiltInDescription(), "/nonexistent", "/nonexistent") {}
  std::unique_ptr<printsys::JobOutput> OpenJob(const printsys::JobTicket&) override {
    return std::make_unique<Discard>();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  printsys::InstallBackend(std::make_shared<DiscardingPrinters>());
  printsys::render::SetRendererFactory(recording);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  const int sizePt = 4 + Data[0] % 97;  // 4 pt (lines of hundreds) to 100 pt (a few per line)
  const int repeat = 1 + Data[1] % 32;  // lines up to 32 times the input
  const framework::String once =
      framework::DecodeText(std::string_view(reinterpret_cast<const char*>(Data) + 2, Size - 2));
  framework::String text;
  for (int i = 0; i < repeat; ++i) text += once;
  framework::TStringList lines;
  lines.Text(text);

  framework::TPrinter* printer = framework::Printer();
  printer->Title = u"fuzz";
  printer->Canvas().Font().Size(sizePt);
  drawn.clear();
  {
    framework::TPrinterText prn(printer);
    prn.Rewrite();
    for (const framework::String& line : lines) prn.WriteLn(line);
    prn.Close();
  }

  // Every character, once and in order.
  framework::String want, got;
  for (const framework::String& line : lines)
    for (char16_t c : line)
      if (c != u'\t') want.push_back(c);
  for (const Part& p : drawn) got += p.text;
  if (got != want) std::abort();

  // Inside the printable width, unless one character alone does not fit.
  printsys::HDC dc = printer->Handle();
  const double dpi = printsys::GetDeviceCaps(dc, printsys::LOGPIXELSX);
  const double left = printsys::GetDeviceCaps(dc, printsys::PHYSICALOFFSETX) * 72.0 / dpi;
  const double right = left + printsys::GetDeviceCaps(dc, printsys::HORZRES) * 72.0 / dpi;
  const double slack = 2 * 72.0 / dpi;  // rounding to device pixels, twice
  for (const Part& p : drawn) {
    if (p.x < left - slack) std::abort();
    const bool lone = p.clusters == 1 && p.x <= left + slack;
    if (!lone && p.x + p.width > right + slack) std::abort();
  }
  return 0;
}
