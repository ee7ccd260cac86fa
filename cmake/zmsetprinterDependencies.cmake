# The third-party libraries the project's libraries link. Used by this build
# and, for static libraries, by the installed package (zmsetprinterConfig.cmake),
# so both find them the same way. Target names carry the project's prefix so a
# program's own pkg-config targets never clash with these. Sets
# zmsetprinter_DEPENDENCIES_FOUND; this build stops at the first one missing.
include(CMakeFindDependencyMacro)
set(zmsetprinter_DEPENDENCIES_FOUND FALSE)
if(PROJECT_NAME STREQUAL "zmsetprinter")
  set(_zm_required REQUIRED)
else()
  set(_zm_required)
endif()

find_package(Threads ${_zm_required})
find_package(ICU ${_zm_required} COMPONENTS uc i18n)
find_package(PkgConfig ${_zm_required})
if(NOT Threads_FOUND OR NOT ICU_FOUND OR NOT PkgConfig_FOUND)
  return()
endif()
if(NOT TARGET PkgConfig::ZMSETPRINTER_CAIRO)
  pkg_check_modules(ZMSETPRINTER_CAIRO ${_zm_required} IMPORTED_TARGET cairo cairo-pdf)
endif()
if(NOT TARGET PkgConfig::ZMSETPRINTER_PANGO)
  pkg_check_modules(ZMSETPRINTER_PANGO ${_zm_required} IMPORTED_TARGET pangocairo)
endif()
if(NOT TARGET PkgConfig::ZMSETPRINTER_AVAHI)
  pkg_check_modules(ZMSETPRINTER_AVAHI ${_zm_required} IMPORTED_TARGET avahi-client)
endif()
if(NOT TARGET PkgConfig::ZMSETPRINTER_CAIRO OR NOT TARGET PkgConfig::ZMSETPRINTER_PANGO
   OR NOT TARGET PkgConfig::ZMSETPRINTER_AVAHI)
  return()
endif()

# libcups ships no pkg-config file on every distribution.
if(NOT TARGET zmsetprinter_deps::cups)
  find_path(ZMSETPRINTER_CUPS_INCLUDE_DIR cups/cups.h)
  find_library(ZMSETPRINTER_CUPS_LIBRARY cups)
  if(NOT ZMSETPRINTER_CUPS_INCLUDE_DIR OR NOT ZMSETPRINTER_CUPS_LIBRARY)
    if(_zm_required)
      message(FATAL_ERROR "zmsetprinter needs libcups (Debian: libcups2-dev)")
    endif()
    return()
  endif()
  add_library(zmsetprinter_deps::cups UNKNOWN IMPORTED)
  set_target_properties(zmsetprinter_deps::cups PROPERTIES
    IMPORTED_LOCATION ${ZMSETPRINTER_CUPS_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ZMSETPRINTER_CUPS_INCLUDE_DIR})
endif()
set(zmsetprinter_DEPENDENCIES_FOUND TRUE)
