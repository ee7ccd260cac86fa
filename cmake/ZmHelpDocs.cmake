# zmsetprinter's man page and bash completion, made from the tool's own --help
# texts each time the tool is built (scripts/helpdocs.py), so neither can say
# other than the tool. Written beside the tool: zmsetprinter.1 (and .gz, as
# installed) and zmsetprinter.bash.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Cross-compiling: no man page or bash completion (they run the built tool)")
  return()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(ZM_HELPDOCS_DIR ${CMAKE_CURRENT_BINARY_DIR} CACHE INTERNAL "where the man page and completion are made")
set(ZM_HELPDOCS
  ${ZM_HELPDOCS_DIR}/zmsetprinter.1 ${ZM_HELPDOCS_DIR}/zmsetprinter.1.gz
  ${ZM_HELPDOCS_DIR}/zmsetprinter.bash)
# A sanitizer build's tool must not fail the build over its exit-time leak check.
add_custom_command(OUTPUT ${ZM_HELPDOCS}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/helpdocs.py $<TARGET_FILE:zmsetprinter>
    ${PROJECT_SOURCE_DIR}/scripts/zmsetprinter.bash.in ${ZM_HELPDOCS_DIR}
  DEPENDS zmsetprinter ${PROJECT_SOURCE_DIR}/scripts/helpdocs.py
    ${PROJECT_SOURCE_DIR}/scripts/zmsetprinter.bash.in
  COMMENT "Man page and bash completion from zmsetprinter --help"
  VERBATIM)
add_custom_target(zmsetprinter-helpdocs ALL DEPENDS ${ZM_HELPDOCS})
