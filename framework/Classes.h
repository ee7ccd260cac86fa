// The component framework: objects, events, string lists and components.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/SysUtils.h"

namespace framework {

class TObject {
 public:
  virtual ~TObject() = default;
  virtual String ClassName() const { return u"TObject"; }
};

// An event: empty means unassigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TStringList : public TObject {
 public:
  TStringList() = default;
  String ClassName() const override { return u"TStringList"; }

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EStringListError for an index out of range.
  const String& Strings(int Index) const;
  const String& operator[](int Index) const { return Strings(Index); }
  int Add(const String& S);
  void Clear() { items_.clear(); }
  void Delete(int Index);
  // The first entry equal to S (case-insensitive unless CaseSensitive), or -1.
  int IndexOf(const String& S) const;
  // Sorts by the user's locale, ignoring case unless CaseSensitive.
  void Sort();

  bool CaseSensitive() const { return caseSensitive_; }
  void CaseSensitive(bool Value) { caseSensitive_ = Value; }

  // The entries joined, each followed by a line break.
  String Text() const;
  // Replaces the entries with the lines of Value (CR LF, LF or CR end a line).
  void Text(const String& Value);
  // Replaces the entries with the lines of a text file (framework/TextFiles.h
  // says how its encoding is chosen); raises EFOpenError or EReadError.
  void LoadFromFile(const String& FileName);

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<String> items_;
  bool caseSensitive_ = false;
};

// Locale-aware comparison of two strings (negative, zero, positive), ignoring
// case when CaseSensitive is false. The C and POSIX locales use the root order.
int CompareText(const String& A, const String& B, bool CaseSensitive = false);
// Whether CompareText(A, B) is zero; quicker where only equality matters.
bool SameText(const String& A, const String& B);

// Component state flags.
enum : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
};

class TFiler;
class TComponent;

// A published property, as streaming reads and writes it by name. Integer and
// string properties are written when not 0 or empty; events are never
// written, and a stream that names one is refused.
enum class TPropKind { pkInteger, pkString, pkEvent };

struct TPropInfo {
  String Name;
  TPropKind Kind = TPropKind::pkInteger;
  std::function<int()> GetInt;
  std::function<void(int)> SetInt;
  std::function<String()> GetStr;
  std::function<void(const String&)> SetStr;
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;  // frees every owned component first
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  String ClassName() const override { return u"TComponent"; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int Index) const {
    return components_.at(static_cast<std::size_t>(Index));
  }
  TComponent* FindComponent(const String& AName) const;

  const String& Name() const { return name_; }
  // Raises EComponentError when a sibling already has the name.
  void Name(const String& Value);
  int Tag() const { return tag_; }
  void Tag(int Value) { tag_ = Value; }

  unsigned ComponentState() const { return state_; }
  bool HasState(unsigned Flags) const { return (state_ & Flags) != 0; }
  void SetState(unsigned Flags) { state_ |= Flags; }
  void ClearState(unsigned Flags) { state_ &= ~Flags; }

  // The design position of a non-visual component.
  int DesignLeft() const { return designLeft_; }
  int DesignTop() const { return designTop_; }
  void DesignLeft(int Value) { designLeft_ = Value; }
  void DesignTop(int Value) { designTop_ = Value; }

  // Sent after the stored values were read.
  virtual void Loaded();
  // The stored values beyond published properties; the base defines "Left"
  // and "Top" for the design position.
  virtual void DefineProperties(TFiler* Filer);
  // The published properties in the order they are written; the base
  // publishes Tag.
  virtual std::vector<TPropInfo> PublishedProperties();

 private:
  void insert(TComponent* C);
  void remove(TComponent* C);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  String name_;
  int tag_ = 0;
  unsigned state_ = 0;
  int designLeft_ = 0;
  int designTop_ = 0;
};

// The application's global components (its forms), by name: a component read
// from a stream does not take a name one of them holds.
void RegisterGlobalComponent(TComponent* C);
void UnregisterGlobalComponent(TComponent* C);
// Compared without case; nullptr for an empty name or none.
TComponent* FindGlobalComponent(const String& Name);

}  // namespace framework
