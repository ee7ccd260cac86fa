// Libraries only some work needs, loaded the first time that work calls them.
//
// A program that lists printers needs neither cairo nor pango, one that never
// meets a CUPS server needs no libcups, and a list of one name needs no
// collation: linking them would make every start pay for loading them. Code
// that uses one includes its headers as usual and then the library's api
// header (printsys/cups/cups_api.h, printsys/render/pango_api.h), which turns
// each call into a call through a pointer the dynamic loader gives on first
// use. A library that cannot be loaded, or lacks a function, throws
// MissingLibrary at that call: the work that needed it fails with a reason
// the caller can report (the spooler calls turn it into last error), and the
// rest of the program goes on.
#pragma once

#include <stdexcept>
#include <string>

namespace printsys::lazy {

class MissingLibrary : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address of Name in the library Soname, loading it first; never null.
// Throws MissingLibrary when either cannot be found.
void* Symbol(const char* Soname, const char* Name);
// Whether the library Soname is loaded in this process (for any reason).
bool Loaded(const char* Soname);

template <typename F>
F Function(const char* Soname, const char* Name) {
  return reinterpret_cast<F>(Symbol(Soname, Name));
}

}  // namespace printsys::lazy

// The sonames the development packages link against.
#define ZM_SONAME_CUPS "libcups.so.2"
#define ZM_SONAME_AVAHI_CLIENT "libavahi-client.so.3"
#define ZM_SONAME_PANGOCAIRO "libpangocairo-1.0.so.0"

// The function Name of the library Soname, looked up once per call site.
// Name may be a macro (ICU renames its functions by version): it is expanded
// before it is looked up.
#define ZM_LAZY(Soname, Name) ZM_LAZY_EXPANDED(Soname, Name)
#define ZM_LAZY_EXPANDED(Soname, Name)                                                  \
  ([]() {                                                                               \
    static const auto f = ::printsys::lazy::Function<decltype(&::Name)>(Soname, #Name); \
    return f;                                                                           \
  }())
