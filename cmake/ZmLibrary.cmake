# zm_library(NAME [EXPORT SET] PUBLIC_HEADERS h... SOURCES s...)
#
# One of the project's libraries: the target zmsetprinter_<NAME>, its alias
# zmsetprinter::<NAME> (what programs link, in this build and installed), the
# file libzmsetprinter-<NAME>.a or .so.<soversion>, and its install rules.
#
# PUBLIC_HEADERS are the headers a program may include, relative to the
# calling folder; they are installed under include/zmsetprinter/<folder>/,
# keeping any sub-folder in the name. A new public header is one more line in
# the list; every installed header is compiled on its own against the
# installed tree by the examples check, so a header that pulls in one left off
# the list is caught there.
#
# Includes inside the project name the layer ("printsys/devmode.h"), so the
# include folders are the source root here and include/zmsetprinter installed,
# beside include/ itself for <zmsetprinter/component/zmSetPrinter.h>.
# EXPORT names the export set (zmsetprinterTargets unless given).
function(zm_library name)
  cmake_parse_arguments(L "" "EXPORT" "SOURCES;PUBLIC_HEADERS" ${ARGN})
  if(NOT L_EXPORT)
    set(L_EXPORT zmsetprinterTargets)
  endif()
  set(target zmsetprinter_${name})
  add_library(${target} ${L_SOURCES})
  add_library(zmsetprinter::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    OUTPUT_NAME zmsetprinter-${name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${ZM_SOVERSION})
  if(DEFINED ZM_LIBRARY_RPATH)
    # An installed library finds the project's others beside it, whatever
    # the library folder is called (lib, lib/x86_64-linux-gnu).
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ZM_LIBRARY_RPATH}")
  endif()
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zmsetprinter>)
  if(BUILD_SHARED_LIBS)
    # Only the project's namespaces leave the library; the copies of
    # third-party and standard-library templates stay inside.
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/zmsetprinter.map"
      "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
      ${PROJECT_SOURCE_DIR}/cmake/zmsetprinter.map)
  endif()

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(headers)
  foreach(h IN LISTS L_PUBLIC_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${h})
      message(FATAL_ERROR "zm_library(${name}): no public header ${folder}/${h}")
    endif()
    list(APPEND headers ${CMAKE_CURRENT_SOURCE_DIR}/${h})
  endforeach()
  target_sources(${target} PUBLIC
    FILE_SET HEADERS
    BASE_DIRS ${PROJECT_SOURCE_DIR}
    FILES ${headers})
  set_property(GLOBAL APPEND PROPERTY ZM_PUBLIC_HEADERS ${headers})

  if(ZM_INSTALL)
    install(TARGETS ${target} EXPORT ${L_EXPORT}
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
      FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zmsetprinter
        COMPONENT development)
  endif()
endfunction()
