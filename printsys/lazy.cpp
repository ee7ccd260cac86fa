#include "printsys/lazy.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace printsys::lazy {
namespace {

std::string loaderError() {
  const char* e = ::dlerror();
  return e ? e : "unknown error";
}

void* handle(const char* Soname) {
  static std::mutex mutex;
  // Never closed: pointers into the libraries live in function statics.
  static auto* handles = new std::map<std::string, void*>;
  std::lock_guard lock(mutex);
  void*& h = (*handles)[Soname];
  if (!h) {
    // Local: the program reaches the library through these look-ups only.
    h = ::dlopen(Soname, RTLD_LAZY | RTLD_LOCAL);
    if (!h) {
      throw MissingLibrary("cannot load " + std::string(Soname) + ": " + loaderError());
    }
  }
  return h;
}

}  // namespace

void* Symbol(const char* Soname, const char* Name) {
  void* f = ::dlsym(handle(Soname), Name);
  if (!f)
    throw MissingLibrary("cannot use " + std::string(Soname) + ": it has no " + Name + " (" +
                         loaderError() + ")");
  return f;
}

bool Loaded(const char* Soname) {
  void* h = ::dlopen(Soname, RTLD_LAZY | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

}  // namespace printsys::lazy
