/*
 * Builds a queue's options in two layers. ServerDestOptions turns the printer attributes of an IPP
 * answer into name and value pairs, and WithLpoptions lays the user's and system's lpoptions
 * entries over such a list. Both gather in an OptionArray, where adding a name that is already
 * there replaces its value, so whatever is applied later wins.
 */
#include "printsys/cups/dest_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <cups/cups.h>

#include "printsys/cups/lpoptions.h"
#include "printsys/text.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

namespace printsys::cups {

const char* const kDestAttributes[] = {
    "auth-info-required",
    "device-uri",
    "job-sheets-default",
    "marker-change-time",
    "marker-colors",
    "marker-high-levels",
    "marker-levels",
    "marker-low-levels",
    "marker-message",
    "marker-names",
    "marker-types",
    "printer-commands",
    "printer-defaults",
    "printer-info",
    "printer-is-accepting-jobs",
    "printer-is-shared",
    "printer-is-temporary",
    "printer-location",
    "printer-make-and-model",
    "printer-mandatory-job-attributes",
    "printer-name",
    "printer-state",
    "printer-state-change-time",
    "printer-state-reasons",
    "printer-type",
    "printer-uri-supported",
};
const std::size_t kDestAttributeCount = std::size(kDestAttributes);

namespace {

// Attributes that go into the options under their own names.
bool describes(const char* Name) {
  // Of the names left out, job-sheets-default goes on to the "-default" rule in ServerDestOptions
  // and comes out as "job-sheets", while printer-name is dropped there.
  for (const char* n : kDestAttributes)
    if (std::strcmp(n, "job-sheets-default") && std::strcmp(n, "printer-defaults") &&
        std::strcmp(n, "printer-name") && !std::strcmp(n, Name))
      return true;
  return false;
}

bool isNumber(ipp_tag_t Tag) {
  return Tag == IPP_TAG_INTEGER || Tag == IPP_TAG_ENUM || Tag == IPP_TAG_BOOLEAN ||
         Tag == IPP_TAG_RANGE;
}

// An attribute's values as one option value: a lone string as it is, else
// the values separated by commas, with a backslash before each space, tab,
// newline, backslash and quote of a string; at most 2047 bytes, as libcups
// keeps them.
std::string valueOf(ipp_attribute_t* A) {
  const ipp_tag_t tag = ippGetValueTag(A);
  const int count = ippGetCount(A);
  // A lone string is neither escaped nor cut to length; a null one gives an empty value.
  if (count == 1 && !isNumber(tag)) {
    const char* s = ippGetString(A, 0, nullptr);
    return s ? s : "";
  }
  constexpr std::size_t kRoom = 2047;
  std::string out;
  auto put = [&](const std::string& Text) {
    // The subtraction cannot wrap: out never grows past kRoom, as the loop adds a comma only while
    // there is space.
    out.append(Text, 0, std::min(Text.size(), kRoom - out.size()));
  };
  for (int i = 0; i < count && out.size() < kRoom; ++i) {
    if (i) out.push_back(',');
    switch (tag) {
      case IPP_TAG_INTEGER:
      case IPP_TAG_ENUM:
        put(std::to_string(ippGetInteger(A, i)));
        break;
      case IPP_TAG_BOOLEAN:
        put(ippGetBoolean(A, i) ? "true" : "false");
        break;
      case IPP_TAG_RANGE: {
        int upper = 0;
        const int lower = ippGetRange(A, i, &upper);
        // A range of one value is written as a single number: 1 to 1 gives "1", 1 to 4 gives
        // "1-4".
        put(lower == upper ? std::to_string(lower)
                           : std::to_string(lower) + "-" + std::to_string(upper));
        break;
      }
      default: {
        const char* s = ippGetString(A, i, nullptr);
        for (; s && *s && out.size() < kRoom; ++s) {
          if (std::strchr(" \t\n\\'\"", *s)) {
            // A backslash and its character need two bytes. With one left the string ends here
            // rather than in a lone backslash.
            if (out.size() + 1 >= kRoom) break;
            out.push_back('\\');
          }
          out.push_back(*s);
        }
      }
    }
  }
  return out;
}

// Whether A and B are the same name as libcups matches names.
bool sameName(const char* A, const char* B) { return AsciiCaseCompare(A, B) == 0; }

// Owns the array that libcups allocates and frees it at the end. Hand it on by reference, as
// applyFile does: a copy would free the same array twice.
struct OptionArray {
  int count = 0;
  cups_option_t* options = nullptr;
  ~OptionArray() { cupsFreeOptions(count, options); }
  void Add(const std::string& Name, const std::string& Value) {
    // The call may move the array, so both the count and the pointer are updated.
    count = cupsAddOption(Name.c_str(), Value.c_str(), count, &options);
  }
  // Copies the strings, so the result outlives the array.
  Options Items() const {
    Options out;
    for (int i = 0; i < count; ++i)
      out.emplace_back(options[i].name, options[i].value ? options[i].value : "");
    return out;
  }
};

// The options of the first line of the lpoptions file Path that names Queue
// (or Queue/Instance) exactly, over Into.
void applyFile(const std::string& Path, const std::string& Queue, const std::string& Instance,
               OptionArray& Into) {
  ForEachLpoptionsLine(Path, [&](const char* Name, const char* Named, char* Options) {
    if (!sameName(Name, Queue.c_str())) return true;
    // Without an Instance only a line that names none will do; with one, the line must name the
    // same.
    if (Instance.empty() ? Named != nullptr : !Named || !sameName(Named, Instance.c_str()))
      return true;
    // Parsing starts from the present count, so options the line does not mention are kept.
    Into.count = cupsParseOptions(Options, Into.count, &Into.options);
    return false;
  });
}

}  // namespace

Options ServerDestOptions(ipp_t* Answer, std::span<const char* const> Besides) {
  OptionArray out;
  // A null Answer gives no options. Groups ahead of the printer's are skipped, and the loop below
  // ends with the first printer group.
  ipp_attribute_t* a = Answer ? ippFirstAttribute(Answer) : nullptr;
  while (a && ippGetGroupTag(a) != IPP_TAG_PRINTER) a = ippNextAttribute(Answer);
  for (; a && ippGetGroupTag(a) == IPP_TAG_PRINTER; a = ippNextAttribute(Answer)) {
    const char* name = ippGetName(a);
    const ipp_tag_t tag = ippGetValueTag(a);
    auto asked = [&](const char* n) { return !std::strcmp(n, name); };
    // The null test has to come first, because the comparison reads name.
    if (!name || std::any_of(Besides.begin(), Besides.end(), asked)) continue;
    // Keeps to value types that valueOf can write out; collections, for instance, are passed over.
    if (!(isNumber(tag) || tag == IPP_TAG_TEXT || tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAME ||
          tag == IPP_TAG_NAMELANG || tag == IPP_TAG_KEYWORD || tag == IPP_TAG_URI))
      continue;
    if (describes(name)) {
      out.Add(name, valueOf(a));
      continue;
    }
    // "sides-default" becomes "sides"; a name without the suffix that is not in the table above is
    // dropped.
    const char* suffix = std::strstr(name, "-default");
    if (!std::strcmp(name, "printer-name") || !suffix || !std::strncmp(name, "notify-", 7) ||
        !std::strncmp(name, "print-quality-", 14) || tag == IPP_TAG_TEXT ||
        tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAMELANG || tag == IPP_TAG_URI)
      continue;
    const std::string option(name, suffix);
    // The first default that names a size is the media.
    if (sameName(option.c_str(), "media") && cupsGetOption("media", out.count, out.options))
      continue;
    out.Add(option, valueOf(a));
  }
  return out.Items();
}

// If the server says sides is one-sided and a matching line says two-sided-long-edge, the latter
// is returned. Files apply in the order LpoptionsFiles gives, so a later file overrides an earlier
// one.
Options WithLpoptions(const Options& Server, const std::string& Queue,
                      const std::string& Instance) {
  OptionArray out;
  for (const auto& [name, value] : Server) out.Add(name, value);
  for (const std::string& file : LpoptionsFiles()) applyFile(file, Queue, Instance, out);
  return out.Items();
}

}  // namespace printsys::cups
