// Test support: the words of a PDF file with their boxes, as poppler's
// pdftotext -bbox reports them (points from the page's top-left corner).
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct PdfWord {
  double xMin, yMin, xMax, yMax;
  std::string text;  // UTF-8
};

struct PdfPage {
  double width = 0, height = 0;  // points
  std::vector<PdfWord> words;
};

struct PdfText {
  std::string title;
  std::vector<PdfPage> pages;
};

// Runs pdftotext on Path; fails the test (and gives no pages) when it cannot.
PdfText ReadPdf(const std::string& Path);

// The words of a page grouped into lines: words whose baselines (yMax) lie
// within a third of their height of each other, top to bottom, each line's
// words left to right.
std::vector<std::vector<PdfWord>> Lines(const PdfPage& Page);
// A line's words joined with single spaces.
std::string LineText(const std::vector<PdfWord>& Line);

// The text of a PDF as pdftotext gives it in reading order (lines end in
// '\n', pages in '\f'); fails the test when it cannot be read. For texts too
// long to take apart word by word.
std::string PlainText(const std::string& Path);

// The lines of every page in order, each as LineText gives it.
std::vector<std::string> AllLines(const PdfText& Pdf);

// The PDF files in Dir, sorted by name.
std::vector<std::string> PdfFiles(const std::string& Dir);

}  // namespace testsupport
