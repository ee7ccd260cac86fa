/*
 * Turns values of a control or form into TPropInfo records that are read and written as an integer
 * or a string. intProp and strProp wrap a getter and setter pair as they are; identProp and
 * setProp add a text conversion on top of strProp, and boolProp is an identProp with two names.
 * Text that a conversion cannot use ends in badValue, which throws before the setter has run. The
 * accessors made by addFontProps keep references to the caller's font, charset and colour, so
 * those must outlive the records.
 */
#include "framework/qt/PropInfo.h"

#include <utility>

#include "framework/SysUtils.h"

namespace frameworkqt::props {

[[noreturn]] void badValue(const String& Name, const String& Value) {
  throw framework::EReadError(u"Invalid property value '" + Value + u"' for " + Name);
}

TPropInfo intProp(String Name, std::function<int()> Get, std::function<void(int)> Set) {
  TPropInfo p;
  p.Name = std::move(Name);
  p.Kind = TPropKind::pkInteger;
  p.GetInt = std::move(Get);
  p.SetInt = std::move(Set);
  return p;
}

TPropInfo strProp(String Name, std::function<String()> Get,
                  std::function<void(const String&)> Set) {
  TPropInfo p;
  p.Name = std::move(Name);
  p.Kind = TPropKind::pkString;
  p.GetStr = std::move(Get);
  p.SetStr = std::move(Set);
  return p;
}

// The value is an index into Idents. Reading one outside the list throws std::out_of_range from
// at(); writing takes the first identifier that SameText accepts.
TPropInfo identProp(const String& Name, std::vector<String> Idents, std::function<int()> Get,
                    std::function<void(int)> Set) {
  return strProp(
      Name, [Idents, Get] { return Idents.at(static_cast<std::size_t>(Get())); },
      [Name, Idents, Set](const String& v) {
        for (std::size_t i = 0; i < Idents.size(); ++i)
          if (framework::SameText(Idents[i], v)) return Set(static_cast<int>(i));
        badValue(Name, v);
      });
}

TPropInfo setProp(const String& Name, std::vector<String> Idents, std::function<unsigned()> Get,
                  std::function<void(unsigned)> Set) {
  return strProp(
      Name,
      [Idents, Get] {
        String out = u"[";
        // With the identifiers a, b and c and the value 5, bits 0 and 2 give "[a, c]": out holds
        // just the bracket before the first name, so the comma starts with the second.
        for (std::size_t i = 0; i < Idents.size(); ++i)
          if (Get() & (1u << i)) out += (out.size() > 1 ? u", " : u"") + Idents[i];
        return out + u"]";
      },
      [Name, Idents, Set](const String& v) {
        // The shortest text accepted is "[]", which sets 0.
        if (v.size() < 2 || v.front() != u'[' || v.back() != u']') badValue(Name, v);
        unsigned bits = 0;
        String item;
        // Ends the item collected so far: trims its spaces, skips it when nothing is left, and
        // otherwise sets the bit of its identifier.
        auto take = [&] {
          while (!item.empty() && item.back() == u' ') item.pop_back();
          while (!item.empty() && item.front() == u' ') item.erase(0, 1);
          if (item.empty()) return;
          std::size_t i = 0;
          while (i < Idents.size() && !framework::SameText(Idents[i], item)) ++i;
          if (i == Idents.size()) badValue(Name, v);
          bits |= 1u << i;
          item.clear();
        };
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
          if (v[i] == u',')
            take();
          else
            item += v[i];
        }
        // No comma follows the last item, so it is taken here.
        take();
        // Set runs once, after the whole text has been resolved: one unknown item leaves the old
        // value in place.
        Set(bits);
      });
}

TPropInfo boolProp(const String& Name, std::function<bool()> Get, std::function<void(bool)> Set) {
  // The order of the names matters: False has index 0 and True index 1, matching the getter's
  // numbers.
  return identProp(
      Name, {u"False", u"True"}, [Get] { return Get() ? 1 : 0; }, [Set](int v) { Set(v != 0); });
}

namespace {

// Character sets by their identifiers, with their values.
const std::vector<std::pair<String, int>>& charsets() {
  static const std::vector<std::pair<String, int>> c = {
      {u"ANSI_CHARSET", 0}, {u"DEFAULT_CHARSET", 1}, {u"SHIFTJIS_CHARSET", 128}};
  return c;
}

}  // namespace

bool knownColor(const String& c) {
  for (const char16_t* k :
       {u"clBtnFace", u"clWindow", u"clWindowText", u"clBtnText", u"clBlack", u"clWhite"})
    if (framework::SameText(k, c)) return true;
  return false;
}

void addFontProps(std::vector<TPropInfo>& Props, framework::TFont& Font, int& Charset,
                  String& Color, std::function<void()> Changed) {
  Props.push_back(strProp(
      u"Font.Charset",
      [&Charset] {
        for (const auto& [name, value] : charsets())
          if (value == Charset) return name;
        return framework::IntToStr(Charset);
      },
      [&Charset, Changed](const String& v) {
        for (const auto& [name, value] : charsets())
          if (framework::SameText(name, v)) {
            Charset = value;
            return Changed();
          }
        badValue(u"Font.Charset", v);
      }));
  Props.push_back(strProp(
      u"Font.Color", [&Color] { return Color; },
      [&Color, Changed](const String& v) {
        // The check comes before the assignment, so a refused colour neither changes Color nor
        // runs Changed.
        if (!knownColor(v)) badValue(u"Font.Color", v);
        Color = v;
        Changed();
      }));
  Props.push_back(intProp(
      u"Font.Height", [&Font] { return Font.Height(); },
      [&Font, Changed](int v) {
        Font.Height(v);
        Changed();
      }));
  Props.push_back(strProp(
      u"Font.Name", [&Font] { return Font.Name(); },
      [&Font, Changed](const String& v) {
        Font.Name(v);
        Changed();
      }));
  // A set with a single identifier: bit 0 is bold, so "[fsBold]" sets it and "[]" clears it.
  Props.push_back(setProp(
      u"Font.Style", {u"fsBold"}, [&Font] { return Font.Bold() ? 1u : 0u; },
      [&Font, Changed](unsigned v) {
        Font.Bold(v & 1u);
        Changed();
      }));
}

}  // namespace frameworkqt::props
