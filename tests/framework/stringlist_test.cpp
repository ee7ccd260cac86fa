#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include "framework/Classes.h"

using namespace framework;

// The list is unsorted and case-insensitive by default.
TEST(StringList, Defaults) {
  TStringList l;
  l.Add(u"beta");
  l.Add(u"Alpha");
  EXPECT_EQ(l[0], u"beta");
  EXPECT_EQ(l.IndexOf(u"ALPHA"), 1);
  EXPECT_EQ(l.IndexOf(u"gamma"), -1);
  EXPECT_THROW(l.Strings(2), EStringListError);
  l.CaseSensitive(true);
  EXPECT_EQ(l.IndexOf(u"ALPHA"), -1);
}

// Sorting ignores case and follows the locale, also in the C locale (where
// ICU's own tailoring would put every capital first).
TEST(StringList, SortIsCaseInsensitiveByLocale) {
  TStringList l;
  for (auto s : {u"Zebra", u"apple", u"Épée", u"banana", u"Eagle", u"epsilon"}) l.Add(s);
  l.Sort();
  std::vector<String> got(l.begin(), l.end());
  std::vector<String> want = {u"apple", u"banana", u"Eagle", u"Épée", u"epsilon", u"Zebra"};
  EXPECT_EQ(got, want);
}

// Names whose sort keys are long sort as correctly as short ones.
TEST(StringList, SortLongNames) {
  TStringList l;
  const String stem(120, u'm');
  l.Add(stem + u"b");
  l.Add(stem + u"A");
  l.Add(u"z");
  l.Add(stem);
  l.Sort();
  std::vector<String> got(l.begin(), l.end());
  EXPECT_EQ(got, (std::vector<String>{stem, stem + u"A", stem + u"b", u"z"}));
}

// Names of printable ASCII sort without ICU in the locales whose collation
// orders them as the root order does; the order must be ICU's own for each of
// those locales: every character, every pair (where a contraction would show)
// and longer names, capitals and small letters mixed, ties kept in place.
TEST(StringList, AsciiSortIsTheLocalesOrder) {
  std::string own;
  for (const char* n : {"LC_ALL", "LC_COLLATE", "LANG"})
    if (const char* v = std::getenv(n); v && *v && own.empty()) own = v;
  own = own.substr(0, own.find_first_of(".@"));
  if (!own.empty() && own != "C" && own != "POSIX")
    GTEST_SKIP() << "runs in the C locale (the test programs' own), not " << own;
  std::vector<String> names;
  for (char16_t a = 0x20; a < 0x7F; ++a) {
    names.push_back(String(1, a));
    for (char16_t b = 0x20; b < 0x7F; ++b) names.push_back(String{a, b});
  }
  for (auto s : {u"Office", u"office", u"Office Laser", u"Office_Laser", u"Office-2", u"Office2",
                 u"bench-010", u"bench-009", u"Studio/Draft", u"Studio", u"studio/draft"})
    names.push_back(s);
  std::mt19937 random(7);
  std::shuffle(names.begin(), names.end(), random);
  TStringList list;
  for (const auto& n : names) list.Add(n);
  list.Sort();
  const std::vector<String> got(list.begin(), list.end());
  // The C locale takes the root order; the others share it.
  for (const char* locale : {"", "en", "en_US", "en_GB", "ja", "ja_JP"}) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(locale, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << locale;
    ucol_setStrength(c, UCOL_SECONDARY);
    std::vector<String> want = names;
    std::stable_sort(want.begin(), want.end(), [c](const String& a, const String& b) {
      return ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()),
                          static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.data()),
                          static_cast<int32_t>(b.size())) == UCOL_LESS;
    });
    ucol_close(c);
    EXPECT_TRUE(got == want) << "locale '" << locale << "'";
  }
}

// Text splits at CR LF, LF and CR, and joins with line ends.
TEST(StringList, Text) {
  TStringList l;
  l.Text(u"one\r\ntwo\nthree\rfour");
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[3], u"four");
  l.Text(u"a\n\nb\n");
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[1], u"");
  EXPECT_EQ(l.Text(), u"a\n\nb\n");
}

// ASCII-only upper-casing leaves every other letter alone.
TEST(SysUtils, UpperCaseAscii) {
  EXPECT_EQ(UpperCaseAscii(u"label printer ä ﾌﾟﾘﾝﾀ"), u"LABEL PRINTER ä ﾌﾟﾘﾝﾀ");
}
