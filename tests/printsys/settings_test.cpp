// The print system's environment settings: each takes only its own values.
#include "printsys/settings.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "printsys/winspool.h"

using namespace printsys;

namespace {

// Sets one variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* Name, const char* Value) : name_(Name) {
    // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(Name)) old_ = old;
    ::setenv(Name, Value, 1);
  }
  ~ScopedEnv() {
    // A variable that did not exist is removed again, not left behind empty.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the table passes string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

struct SettingCase {
  const char* label;
  const char* variable;
  const char* value;
  // Zero can mark a refusal because "0" itself is refused for both variables. A double holds the
  // largest platform number, 4294967295, exactly.
  double expected;  // what the setting reads as; 0: refused
};

class Settings : public testing::TestWithParam<SettingCase> {};

// Any name other than PRINTSYS_PLATFORM reads the timeout, so a third variable would need its own
// branch.
double read(const std::string& Variable) {
  return Variable == "PRINTSYS_PLATFORM" ? PlatformSetting() : CupsTimeoutSetting();
}

}  // namespace

// A value the setting takes is read as written; any other is refused with the
// variable and the value named, by the setting and by the whole check, and
// the platform is then none with spooler forms.
TEST_P(Settings, TakenOrRefused) {
  const SettingCase& c = GetParam();
  // Must come before the first read. The cases can share one process, so they pass only if the
  // settings look at the environment on each call.
  ScopedEnv env(c.variable, c.value);
  if (c.expected != 0) {
    EXPECT_EQ(read(c.variable), c.expected);
    // This check covers both variables, so a bad value for the other one in the surrounding
    // environment fails the case too.
    EXPECT_NO_THROW(CheckSettings());
    return;
  }
  // For the value 2x the message must contain PRINTSYS_PLATFORM: '2x'.
  const std::string named = std::string(c.variable) + ": '" + c.value + "'";
  try {
    read(c.variable);
    // Reaching the next line means nothing was thrown, which fails the case.
    ADD_FAILURE() << "taken";
  } catch (const SettingError& e) {
    EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
  }
  EXPECT_THROW(CheckSettings(), SettingError);
  if (std::string(c.variable) == "PRINTSYS_PLATFORM") {
    // PlatformId reports a refused value as 0 where PlatformSetting throws.
    EXPECT_EQ(PlatformId(), 0u);
  }
}

// An empty value gives the defaults, 2 and 5. The number beyond 64 bits is 2 to the 64th plus 2,
// which would wrap round to a valid 2 if overflow went unnoticed. Forms such as 1e3, nan and inf
// are ones strtod would take, yet they must be refused. 3600 and 3601 lie on either side of the
// longest timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    testing::Values(SettingCase{"PlatformUnset", "PRINTSYS_PLATFORM", "", 2},
                    SettingCase{"PlatformOne", "PRINTSYS_PLATFORM", "1", 1},
                    SettingCase{"PlatformLargest", "PRINTSYS_PLATFORM", "4294967295", 4294967295.0},
                    SettingCase{"PlatformZero", "PRINTSYS_PLATFORM", "0", 0},
                    SettingCase{"PlatformNegative", "PRINTSYS_PLATFORM", "-1", 0},
                    SettingCase{"PlatformWord", "PRINTSYS_PLATFORM", "abc", 0},
                    SettingCase{"PlatformTrailingText", "PRINTSYS_PLATFORM", "2x", 0},
                    SettingCase{"PlatformSpace", "PRINTSYS_PLATFORM", " 2", 0},
                    SettingCase{"PlatformBeyond32Bits", "PRINTSYS_PLATFORM", "99999999999", 0},
                    SettingCase{"PlatformBeyond64Bits", "PRINTSYS_PLATFORM", "18446744073709551618",
                                0},
                    SettingCase{"TimeoutUnset", "PRINTSYS_CUPS_TIMEOUT", "", 5},
                    SettingCase{"TimeoutWhole", "PRINTSYS_CUPS_TIMEOUT", "12", 12},
                    SettingCase{"TimeoutFraction", "PRINTSYS_CUPS_TIMEOUT", "0.5", 0.5},
                    SettingCase{"TimeoutLongest", "PRINTSYS_CUPS_TIMEOUT", "3600", 3600},
                    SettingCase{"TimeoutWord", "PRINTSYS_CUPS_TIMEOUT", "abc", 0},
                    SettingCase{"TimeoutZero", "PRINTSYS_CUPS_TIMEOUT", "0", 0},
                    SettingCase{"TimeoutNegative", "PRINTSYS_CUPS_TIMEOUT", "-5", 0},
                    SettingCase{"TimeoutTooLong", "PRINTSYS_CUPS_TIMEOUT", "3601", 0},
                    SettingCase{"TimeoutExponent", "PRINTSYS_CUPS_TIMEOUT", "1e3", 0},
                    SettingCase{"TimeoutNotANumber", "PRINTSYS_CUPS_TIMEOUT", "nan", 0},
                    SettingCase{"TimeoutInfinite", "PRINTSYS_CUPS_TIMEOUT", "inf", 0},
                    SettingCase{"TimeoutUnit", "PRINTSYS_CUPS_TIMEOUT", "5s", 0},
                    SettingCase{"TimeoutComma", "PRINTSYS_CUPS_TIMEOUT", "0,5", 0}),
    [](const auto& info) { return std::string(info.param.label); });
