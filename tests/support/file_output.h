// A job output that writes the document to a file, for tests that drive a
// renderer directly.
#pragma once

#include <fstream>
#include <string>

#include "printsys/backend.h"
#include "printsys/render/renderer.h"

namespace tests {

class FileOutput : public printsys::JobOutput {
 public:
  explicit FileOutput(const std::string& Path) : out_(Path, std::ios::binary) {}
  bool Write(const unsigned char* Data, std::size_t Length) override {
    out_.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Length));
    return static_cast<bool>(out_);
  }
  bool Finish() override {
    out_.close();
    return true;
  }
  void Abort() override {}
  std::string Destination() const override { return std::string(); }
  const printsys::DocumentFormat& Format() const override { return printsys::render::PdfFormat(); }

 private:
  std::ofstream out_;
};

}  // namespace tests
