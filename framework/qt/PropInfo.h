// Builders of the published-property lists of the Qt controls and forms, and
// the string conversions they share. Internal to the Qt side of the framework.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "framework/Classes.h"
#include "framework/Printers.h"

namespace frameworkqt {
// Hidden: nothing outside the library builds these lists.
namespace __attribute__((visibility("hidden"))) props {

  using framework::String;
  using framework::TPropInfo;
  using framework::TPropKind;

  inline QString toQ(const String& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
  }
  inline String fromQ(const QString& s) {
    return String(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
  }

  // Raises the read error a stream with an unusable value for Name gets.
  [[noreturn]] void badValue(const String& Name, const String& Value);

  TPropInfo intProp(String Name, std::function<int()> Get, std::function<void(int)> Set);
  TPropInfo strProp(String Name, std::function<String()> Get,
                    std::function<void(const String&)> Set);
  // An enumeration stored as the identifier of its value.
  TPropInfo identProp(const String& Name, std::vector<String> Idents, std::function<int()> Get,
                      std::function<void(int)> Set);
  // A set stored as "[a, b]": bit i stands for Idents[i].
  TPropInfo setProp(const String& Name, std::vector<String> Idents, std::function<unsigned()> Get,
                    std::function<void(unsigned)> Set);
  TPropInfo boolProp(const String& Name, std::function<bool()> Get, std::function<void(bool)> Set);

  // Whether c names one of the colours a stream may give.
  bool knownColor(const String& c);

  // Font.Charset, Font.Color, Font.Height, Font.Name and Font.Style of a
  // control or form; Changed runs after each change.
  void addFontProps(std::vector<TPropInfo> & Props, framework::TFont & Font, int& Charset,
                    String& Color, std::function<void()> Changed);

}  // namespace props
}  // namespace frameworkqt
