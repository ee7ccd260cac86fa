#include "framework/Classes.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "framework/icu_lazy.h"
#include "printsys/lazy.h"

// ICU is loaded when text is first collated or compared without case: a
// program that never sorts two names does not pay for loading it.

namespace framework {
namespace {

// The user's collation locale: LC_ALL, then LC_COLLATE, then LANG. The C and
// POSIX locales take the root order (""), since ICU's tailoring for them sorts
// all capitals before all small letters.
std::string collationLocale() {
  const char* names[] = {"LC_ALL", "LC_COLLATE", "LANG"};
  std::string value;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) {
      value = v;
      break;
    }
  }
  std::string base = value.substr(0, value.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return std::string();
  return base;
}

UCollator* openCollator(bool caseSensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ZM_LAZY(ZM_SONAME_ICUI18N, ucol_open)(collationLocale().c_str(), &status);
  if (U_FAILURE(status) || !c) {
    status = U_ZERO_ERROR;
    c = ZM_LAZY(ZM_SONAME_ICUI18N, ucol_open)("", &status);
    if (U_FAILURE(status)) c = nullptr;
  }
  if (c)
    ZM_LAZY(ZM_SONAME_ICUI18N, ucol_setStrength)(c, caseSensitive ? UCOL_TERTIARY : UCOL_SECONDARY);
  return c;
}

// Opened once, kept for the life of the process.
UCollator* collator(bool caseSensitive) {
  if (caseSensitive) {
    static UCollator* const sensitive = openCollator(true);
    return sensitive;
  }
  static UCollator* const insensitive = openCollator(false);
  return insensitive;
}

const UChar* icuText(const String& s) { return reinterpret_cast<const UChar*>(s.data()); }
int32_t icuLength(const String& s) { return static_cast<int32_t>(s.size()); }

bool isAscii(const String& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

char16_t foldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool equalText(const String& a, const String& b, bool caseSensitive) {
  if (caseSensitive || a == b) return a == b;
  // Names are mostly ASCII, where folding is ASCII's (no other letter folds
  // into it when both sides are ASCII): no need to load ICU for them.
  if (isAscii(a) && isAscii(b))
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return foldAscii(x) == foldAscii(y); });
  UErrorCode status = U_ZERO_ERROR;
  const int32_t r = ZM_LAZY(ZM_SONAME_ICUUC, u_strCaseCompare)(
      icuText(a), icuLength(a), icuText(b), icuLength(b), U_FOLD_CASE_DEFAULT, &status);
  return U_SUCCESS(status) && r == 0;
}

// Printable ASCII collates apart character by character: two such texts are
// equal at secondary strength exactly when they are equal but for case.
bool printableAscii(const String& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; });
}

// Whether the user's collation orders printable ASCII as the root order does,
// with no contraction among those characters (checked against ICU by the
// framework's tests); every other locale's tailoring is left to ICU.
bool asciiInRootOrder() {
  static const bool root = [] {
    const std::string l = collationLocale();
    auto family = [&](const char* Language) {
      const std::string f = Language;
      return l == f || l.rfind(f + "_", 0) == 0;
    };
    return l.empty() || (family("en") && l != "en_US_POSIX") || family("ja");
  }();
  return root;
}

// Printable ASCII in the root order at secondary strength: each character's
// rank, capital and small letters sharing one.
const unsigned char* rootAsciiRanks() {
  static const auto ranks = [] {
    static const char kOrder[] =
        " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";
    std::array<unsigned char, 128> r{};
    for (std::size_t i = 0; i + 1 < sizeof kOrder; ++i)
      r[static_cast<unsigned char>(kOrder[i])] = static_cast<unsigned char>(i + 1);
    for (char16_t c = u'A'; c <= u'Z'; ++c) r[c] = r[foldAscii(c)];
    return r;
  }();
  return ranks.data();
}

}  // namespace

bool SameText(const String& A, const String& B) {
  if (printableAscii(A) && printableAscii(B)) return equalText(A, B, false);
  return CompareText(A, B, false) == 0;
}

int CompareText(const String& A, const String& B, bool CaseSensitive) {
  if (A == B) return 0;
  UCollator* c = collator(CaseSensitive);
  if (!c) return A.compare(B);
  UCollationResult r = ZM_LAZY(ZM_SONAME_ICUI18N, ucol_strcoll)(c, icuText(A), icuLength(A),
                                                                icuText(B), icuLength(B));
  if (r == UCOL_EQUAL && !CaseSensitive) return 0;
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// ---------------------------------------------------------------- TStringList

const String& TStringList::Strings(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EStringListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return items_[static_cast<std::size_t>(Index)];
}

int TStringList::Add(const String& S) {
  items_.push_back(S);
  return Count() - 1;
}

void TStringList::Delete(int Index) {
  Strings(Index);  // range check
  items_.erase(items_.begin() + Index);
}

int TStringList::IndexOf(const String& S) const {
  for (int i = 0; i < Count(); ++i)
    if (equalText(items_[static_cast<std::size_t>(i)], S, caseSensitive_)) return i;
  return -1;
}

void TStringList::Sort() {
  // Nothing to order: no collator needed.
  if (items_.size() < 2) return;
  // Names of printable ASCII, in a locale that orders them as the root
  // order does, sort by a table: ICU is loaded only where a name needs it.
  if (!caseSensitive_ && asciiInRootOrder() &&
      std::all_of(items_.begin(), items_.end(), printableAscii)) {
    const unsigned char* rank = rootAsciiRanks();
    std::stable_sort(items_.begin(), items_.end(), [rank](const String& a, const String& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [rank](char16_t x, char16_t y) { return rank[x] < rank[y]; });
    });
    return;
  }
  UCollator* c = collator(caseSensitive_);
  if (!c) {
    std::stable_sort(items_.begin(), items_.end());
    return;
  }
  // Sort keys once per entry: comparing keys is much cheaper than collating
  // the strings again at every comparison.
  auto sortKey = ZM_LAZY(ZM_SONAME_ICUI18N, ucol_getSortKey);
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const String& s = items_[i];
    // Most keys fit a small buffer, so one call usually makes the key.
    std::string key(64, '\0');
    int32_t n = sortKey(c, icuText(s), icuLength(s), reinterpret_cast<uint8_t*>(key.data()), 64);
    if (n > 64) {
      key.assign(static_cast<std::size_t>(n), '\0');
      sortKey(c, icuText(s), icuLength(s), reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(static_cast<std::size_t>(n));
    keys.emplace_back(std::move(key), i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<String> sorted;
  sorted.reserve(items_.size());
  for (auto& k : keys) sorted.push_back(std::move(items_[k.second]));
  items_ = std::move(sorted);
}

String TStringList::Text() const {
  String out;
  for (const auto& s : items_) {
    out += s;
    out += u"\n";
  }
  return out;
}

void TStringList::Text(const String& Value) {
  items_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] == u'\r' || Value[i] == u'\n') {
      items_.push_back(Value.substr(start, i - start));
      if (Value[i] == u'\r' && i + 1 < Value.size() && Value[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < Value.size()) items_.push_back(Value.substr(start));
}

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->insert(this);
}

TComponent::~TComponent() {
  SetState(csDestroying);
  // Owned components go first, last created first.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->remove(this);
  UnregisterGlobalComponent(this);
}

void TComponent::insert(TComponent* C) {
  components_.push_back(C);
  C->owner_ = this;
}

void TComponent::remove(TComponent* C) {
  components_.erase(std::remove(components_.begin(), components_.end(), C), components_.end());
  C->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(const String& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : components_)
    if (equalText(c->name_, AName, false)) return c;
  return nullptr;
}

void TComponent::Name(const String& Value) {
  if (Value == name_) return;
  if (owner_ && !Value.empty()) {
    TComponent* other = owner_->FindComponent(Value);
    if (other && other != this)
      throw EComponentError(u"A component named " + Value + u" already exists");
  }
  name_ = Value;
}

void TComponent::Loaded() { ClearState(csLoading); }

std::vector<TPropInfo> TComponent::PublishedProperties() {
  TPropInfo tag;
  tag.Name = u"Tag";
  tag.Kind = TPropKind::pkInteger;
  tag.GetInt = [this] { return Tag(); };
  tag.SetInt = [this](int v) { Tag(v); };
  return {tag};
}

// ---------------------------------------------------------- global components

namespace {
std::vector<TComponent*>& globals() {
  static std::vector<TComponent*> list;
  return list;
}
}  // namespace

void RegisterGlobalComponent(TComponent* C) {
  auto& g = globals();
  if (C && std::find(g.begin(), g.end(), C) == g.end()) g.push_back(C);
}

void UnregisterGlobalComponent(TComponent* C) {
  auto& g = globals();
  g.erase(std::remove(g.begin(), g.end(), C), g.end());
}

TComponent* FindGlobalComponent(const String& Name) {
  if (Name.empty()) return nullptr;
  for (TComponent* c : globals())
    if (equalText(c->Name(), Name, false)) return c;
  return nullptr;
}

}  // namespace framework
