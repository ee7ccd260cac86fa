/*
 * Turns a PDF into text that tests can compare, by running pdftotext and parsing what it prints.
 * ReadPdf matches the bounding-box markup with regular expressions and sorts the words into pages;
 * Lines then groups one page's words by position, and LineText and AllLines flatten the groups
 * into strings. PlainText takes the tool's own reading order instead. Both readers treat empty
 * output as failure and record it without stopping the test.
 */
#include "tests/support/pdf_words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

std::string unescape(std::string s) {
  // The order matters: &amp; comes last so that text is decoded only once. &amp;lt; becomes &lt;
  // and stays so, whereas decoding &amp; first would turn it into a bare less-than sign.
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&apos;", "'"},
                                                          {"&#39;", "'"},   {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    std::string out;
    std::size_t pos = 0, hit;
    while ((hit = s.find(from, pos)) != std::string::npos) {
      out += s.substr(pos, hit - pos);
      out += to;
      pos = hit + std::strlen(from);
    }
    s = out + s.substr(pos);
  }
  return s;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  // Output from a command that failed partway is dropped, so callers need to test only for an
  // empty string.
  if (status != 0) out.clear();
  return out;
}

}  // namespace

PdfText ReadPdf(const std::string& Path) {
  PdfText result;
  std::string html = run("pdftotext -bbox '" + Path + "' - 2>/dev/null");
  if (html.empty()) {
    ADD_FAILURE() << "pdftotext could not read " << Path;
    return result;
  }
  static const std::regex title(R"(<title>([^<]*)</title>)");
  static const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex word(
      R"re(<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">([^<]*)</word>)re");
  std::smatch m;
  if (std::regex_search(html, m, title)) result.title = unescape(m[1]);
  std::size_t pos = 0;
  std::vector<std::pair<std::size_t, PdfPage>> pages;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), page); it != std::sregex_iterator();
       ++it) {
    PdfPage p;
    p.width = std::stod((*it)[1]);
    p.height = std::stod((*it)[2]);
    pages.emplace_back(static_cast<std::size_t>(it->position()), p);
  }
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it) {
    pos = static_cast<std::size_t>(it->position());
    PdfWord w{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]),
              unescape((*it)[5])};
    // The last page tag that starts before the word owns it. With tags at offsets 200 and 5000, a
    // word at 6000 goes to the second page and one at 300 to the first.
    for (auto p = pages.rbegin(); p != pages.rend(); ++p) {
      if (p->first < pos) {
        p->second.words.push_back(w);
        break;
      }
    }
  }
  for (auto& p : pages) result.pages.push_back(std::move(p.second));
  return result;
}

std::vector<std::vector<PdfWord>> Lines(const PdfPage& Page) {
  std::vector<PdfWord> words = Page.words;
  std::stable_sort(words.begin(), words.end(),
                   [](const PdfWord& a, const PdfWord& b) { return a.yMax < b.yMax; });
  std::vector<std::vector<PdfWord>> lines;
  for (const auto& w : words) {
    const double tolerance = (w.yMax - w.yMin) / 3;
    // The comparison is with the line's first word, which has its smallest yMax because of the
    // sort, so a line cannot drift downwards. For words 12 high the tolerance is 4: after 100, a
    // yMax of 103 joins, but 106 opens a new line.
    if (!lines.empty() && std::abs(lines.back().front().yMax - w.yMax) <= tolerance) {
      lines.back().push_back(w);
    } else {
      lines.push_back({w});
    }
  }
  for (auto& l : lines)
    std::stable_sort(l.begin(), l.end(),
                     [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
  return lines;
}

std::string LineText(const std::vector<PdfWord>& Line) {
  std::string s;
  for (const auto& w : Line) s += (s.empty() ? "" : " ") + w.text;
  return s;
}

std::string PlainText(const std::string& Path) {
  std::string text = run("pdftotext -enc UTF-8 '" + Path + "' - 2>/dev/null");
  if (text.empty()) ADD_FAILURE() << "pdftotext could not read " << Path;
  return text;
}

std::vector<std::string> AllLines(const PdfText& Pdf) {
  std::vector<std::string> out;
  for (const auto& page : Pdf.pages)
    for (const auto& line : Lines(page)) out.push_back(LineText(line));
  return out;
}

std::vector<std::string> PdfFiles(const std::string& Dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(Dir, ec))
    if (e.path().extension() == ".pdf") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace testsupport
