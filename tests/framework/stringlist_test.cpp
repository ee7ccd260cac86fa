#include <cstdlib>

#include <gtest/gtest.h>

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
