#include "framework/Classes.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace framework {
namespace {

// The user's collation locale: LC_ALL, then LC_COLLATE, then LANG. The C and
// POSIX locales take the root order, since ICU's tailoring for them sorts all
// capitals before all small letters.
icu::Locale collationLocale() {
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
  if (base.empty() || base == "C" || base == "POSIX") return icu::Locale::getRoot();
  return icu::Locale(base.c_str());
}

icu::Collator* collator(bool caseSensitive) {
  static std::unique_ptr<icu::Collator> insensitive, sensitive;
  auto& slot = caseSensitive ? sensitive : insensitive;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !slot) {
      status = U_ZERO_ERROR;
      slot.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (slot)
      slot->setStrength(caseSensitive ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
  }
  return slot.get();
}

icu::UnicodeString toIcu(const String& s) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()));
}

bool equalText(const String& a, const String& b, bool caseSensitive) {
  if (caseSensitive) return a == b;
  return toIcu(a).caseCompare(toIcu(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

int CompareText(const String& A, const String& B, bool CaseSensitive) {
  icu::Collator* c = collator(CaseSensitive);
  if (!c) return A.compare(B);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = c->compare(toIcu(A), toIcu(B), status);
  if (U_FAILURE(status)) return A.compare(B);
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
  icu::Collator* c = collator(caseSensitive_);
  if (!c) {
    std::stable_sort(items_.begin(), items_.end());
    return;
  }
  // Sort keys once per entry: comparing keys is much cheaper than collating
  // the strings again at every comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    icu::UnicodeString u = toIcu(items_[i]);
    // Most keys fit a small buffer, so one call usually makes the key.
    std::string key(64, '\0');
    int32_t n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), 64);
    if (n > 64) {
      key.assign(static_cast<std::size_t>(n), '\0');
      c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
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
