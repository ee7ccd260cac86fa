# What `cmake --install` puts in place and `make package` wraps up:
#   bin/                       zmsetprinter, zmsetprinter-dialogs, zmdemo
#   lib/                       libzmsetprinter-{printsys,framework,component,qt}
#   include/zmsetprinter/      the public headers, by layer
#   lib/cmake/zmsetprinter/    find_package(zmsetprinter 0.2)
#   lib/pkgconfig/             zmsetprinter.pc, zmsetprinter-qt.pc
#   share/man/man1/            zmsetprinter.1.gz, made from the tool's --help
#   share/bash-completion/completions/zmsetprinter
# lib/ is Debian's multiarch folder (lib/x86_64-linux-gnu) in a build with
# ZM_DEBIAN_LAYOUT=ON, as make package does.
# Install components: runtime (shared libraries), tools (programs),
# development (headers, static libraries and links, CMake and pkg-config files).
include(CMakePackageConfigHelpers)

set(ZM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zmsetprinter)

foreach(program zmsetprinter zmsetprinter-dialogs zmdemo)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/printsys/virtual/printers.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zmsetprinter COMPONENT tools)
# The demo's sample text, which it reads when started outside the source tree.
if(TARGET zmdemo)
  install(FILES ${PROJECT_SOURCE_DIR}/Test.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zmsetprinter COMPONENT tools)
endif()
if(TARGET zmsetprinter-helpdocs)
  install(FILES ${ZM_HELPDOCS_DIR}/zmsetprinter.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${ZM_HELPDOCS_DIR}/zmsetprinter.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zmsetprinter
    COMPONENT tools)
endif()

install(EXPORT zmsetprinterTargets NAMESPACE zmsetprinter::
  DESTINATION ${ZM_CMAKE_DIR} COMPONENT development)
if(TARGET zmsetprinter::qt)
  install(EXPORT zmsetprinterQtTargets NAMESPACE zmsetprinter::
    DESTINATION ${ZM_CMAKE_DIR} COMPONENT development)
endif()
configure_package_config_file(cmake/zmsetprinterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zmsetprinterConfig.cmake
  INSTALL_DESTINATION ${ZM_CMAKE_DIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zmsetprinterConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/zmsetprinterConfig.cmake
    ${PROJECT_BINARY_DIR}/zmsetprinterConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/zmsetprinterDependencies.cmake
  DESTINATION ${ZM_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so an unpacked
# tree works wherever it lands. Static libraries bring their dependencies
# into Libs; shared ones keep them private.
set(ZM_PC_PREFIX "\${pcfiledir}")
string(REPLACE "/" ";" _zm_libdir_parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(_part IN LISTS _zm_libdir_parts)
  string(APPEND ZM_PC_PREFIX "/..")
endforeach()
set(ZM_PC_DEPS "cairo cairo-pdf pangocairo icu-uc icu-i18n avahi-client")
if(BUILD_SHARED_LIBS)
  set(ZM_PC_REQUIRES "")
  set(ZM_PC_REQUIRES_PRIVATE "${ZM_PC_DEPS}")
  set(ZM_PC_LIBS_EXTRA "")
  set(ZM_PC_LIBS_PRIVATE "-lcups -pthread")
else()
  set(ZM_PC_REQUIRES "${ZM_PC_DEPS}")
  set(ZM_PC_REQUIRES_PRIVATE "")
  set(ZM_PC_LIBS_EXTRA " -lcups -pthread")
  set(ZM_PC_LIBS_PRIVATE "")
endif()
configure_file(cmake/zmsetprinter.pc.in ${PROJECT_BINARY_DIR}/zmsetprinter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zmsetprinter.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
if(TARGET zmsetprinter::qt)
  configure_file(cmake/zmsetprinter-qt.pc.in ${PROJECT_BINARY_DIR}/zmsetprinter-qt.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/zmsetprinter-qt.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endif()

# make package: Debian packages. `zmsetprinter` holds the programs and the
# shared libraries they run on (so `apt install ./zmsetprinter_*.deb` is all a
# user needs); `zmsetprinter-dev` holds what a program is built with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zmsetprinter)
set(CPACK_PACKAGE_VENDOR "zmsetprinter")
set(CPACK_PACKAGE_CONTACT "zmsetprinter developers <zmsetprinter@example.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps declares the libraries the programs and libraries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ZMSETPRINTER_PACKAGE_NAME zmsetprinter)
# What shlibdeps cannot see: Qt loads its window-system plugin at run time,
# and printed text wants the Japanese gothic face the demo names.
# Nor the libraries the print system loads when it first needs them
# (printsys/lazy.h): libcups, the Avahi client, cairo with pango, ICU, and
# for the PDFs it writes HarfBuzz's subsetter and zlib.
string(REGEX MATCH "^[0-9]+" _zm_icu_major "${ICU_VERSION}")
set(CPACK_DEBIAN_ZMSETPRINTER_PACKAGE_DEPENDS
  "libcups2, libavahi-client3, libcairo2, libpangocairo-1.0-0, libicu${_zm_icu_major}, libharfbuzz-subset0, zlib1g")
if(TARGET zmsetprinter::qt)
  string(APPEND CPACK_DEBIAN_ZMSETPRINTER_PACKAGE_DEPENDS ", qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_ZMSETPRINTER_DESCRIPTION "The command line, the Qt dialogs, the demo and the shared libraries.
zmsetprinter lists printers (virtual PDF printers and CUPS queues), shows and
changes their settings, saves and loads settings files and prints text.")
# Qt's own translations give the dialogs' standard buttons in the user's language.
set(CPACK_DEBIAN_ZMSETPRINTER_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
if(TARGET zmsetprinter::qt)
  string(APPEND CPACK_DEBIAN_ZMSETPRINTER_PACKAGE_RECOMMENDS ", qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_ZMSETPRINTER-DEV_PACKAGE_NAME zmsetprinter-dev)
set(CPACK_DEBIAN_ZMSETPRINTER-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_ZMSETPRINTER-DEV_DESCRIPTION "Headers, CMake package and pkg-config files of the component.
Build programs with find_package(zmsetprinter) or pkg-config zmsetprinter.")
set(_zm_dev_depends "zmsetprinter (= ${PROJECT_VERSION})")
if(NOT BUILD_SHARED_LIBS)
  # Static libraries: a program links their dependencies itself.
  string(APPEND _zm_dev_depends
    ", libcairo2-dev, libpango1.0-dev, libicu-dev, libcups2-dev, libavahi-client-dev, pkg-config")
endif()
set(CPACK_DEBIAN_ZMSETPRINTER-DEV_PACKAGE_DEPENDS "${_zm_dev_depends}")
include(CPack)
cpack_add_component_group(zmsetprinter)
cpack_add_component_group(zmsetprinter-dev)
cpack_add_component(runtime GROUP zmsetprinter)
cpack_add_component(tools GROUP zmsetprinter)
cpack_add_component(development GROUP zmsetprinter-dev)
