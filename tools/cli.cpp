/*
 * Sorts a command's words into flags, valued options and positionals by the two sets the caller
 * passes, throwing UsageError at the first misfit. Commands then query the result through Has and
 * Value. The remaining helpers keep the program's argv, convert strings and write JSON.
 */
#include "tools/cli.h"

#include <ostream>

namespace cli {

Args::Args(const std::vector<std::string>& Raw, const std::set<std::string>& Flags,
           const std::set<std::string>& Valued) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < Raw.size(); ++i) {
    const std::string& a = Raw[i];
    // A lone "-" or "-x" counts as positional, so "-" can serve as a file name.
    if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    // Only the first '=' splits: "--title=a=b" gives "--title" and "a=b".
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    // The last of two would win silently, and the first was meant too.
    if ((Flags.count(name) || Valued.count(name)) && Has(name))
      throw UsageError(name + " is given twice; give it once");
    if (Flags.count(name)) {
      if (inlineValue) throw UsageError(name + " takes no value");
      flags_.insert(name);
    } else if (Valued.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= Raw.size()) throw UsageError(name + " needs a value");
        // Takes the next word even if it starts with "--".
        value = Raw[++i];
      }
      values_[name] = value;
    } else {
      throw UsageError("unknown option " + name);
    }
  }
}

std::string Args::Value(const std::string& Option, const std::string& Fallback) const {
  auto it = values_.find(Option);
  return it == values_.end() ? Fallback : it->second;
}

std::string SettingsOption(const Args& A) {
  // Value gives "" for absent and empty alike; Has tells them apart.
  if (A.Has("--settings") && A.Value("--settings").empty())
    throw UsageError("--settings needs a file name; '' names none");
  return A.Value("--settings");
}

namespace {
std::vector<char*>& arguments() {
  static std::vector<char*> a;
  return a;
}
}  // namespace

// Copies pointers only, without argv's terminating null.
void RememberArguments(int argc, char** argv) { arguments().assign(argv, argv + argc); }
const std::vector<char*>& RememberedArguments() { return arguments(); }

std::string Utf8(const framework::String& S) { return framework::ToUtf8(S); }
framework::String Utf16(const std::string& S) { return framework::FromUtf8(S); }

void PrintJson(std::ostream& Out, const nlohmann::json& Value) {
  // Invalid UTF-8 becomes U+FFFD; the default handler would throw.
  Out << Value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace cli
