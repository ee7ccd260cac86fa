// Strings, conversions and the framework's exception classes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace framework {

// Text is UTF-16 throughout the framework and the component.
using String = std::u16string;

String FromUtf8(std::string_view Utf8);
std::string ToUtf8(std::u16string_view Text);
// ASCII letters a..z upper-cased; every other character unchanged.
String UpperCaseAscii(std::u16string_view Text);
String IntToStr(long long Value);

// Base of the framework's exceptions; Message is the text a user sees.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const String& Message);
  const String& Message() const { return message_; }

 private:
  String message_;
};

#define FRAMEWORK_EXCEPTION(Name, Base) \
  class Name : public Base {            \
   public:                              \
    using Base::Base;                   \
  };

FRAMEWORK_EXCEPTION(EPrinter, Exception)     // the printer object refused
FRAMEWORK_EXCEPTION(EInOutError, Exception)  // input/output of a text channel or file
FRAMEWORK_EXCEPTION(EStreamError, Exception)
FRAMEWORK_EXCEPTION(EFCreateError, EStreamError)  // a file could not be created
FRAMEWORK_EXCEPTION(EFOpenError, EStreamError)    // a file could not be opened
FRAMEWORK_EXCEPTION(EReadError, EStreamError)     // a stream ended early or held a bad value
FRAMEWORK_EXCEPTION(EWriteError, EStreamError)
FRAMEWORK_EXCEPTION(EFilerError, EStreamError)  // a stream of components is malformed
FRAMEWORK_EXCEPTION(EStringListError, Exception)
FRAMEWORK_EXCEPTION(EConvertError, Exception)
FRAMEWORK_EXCEPTION(EInvalidOperation, Exception)
FRAMEWORK_EXCEPTION(EComponentError, Exception)

#undef FRAMEWORK_EXCEPTION

}  // namespace framework
