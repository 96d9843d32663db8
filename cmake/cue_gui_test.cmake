# A test that drives Qt widgets, on the offscreen platform.
#
#   cue_gui_test(<name> [SOURCES file...] [LIBS target...] [TIMEOUT seconds]
#                [ENVIRONMENT VAR=value...])
#
# Builds the executable <name> from SOURCES (default <name>.cpp), linked
# PRIVATE to LIBS, and adds it as the test <name>: labelled gui, on the
# offscreen platform, with the tests' leak suppressions for the sanitizer
# build and ENVIRONMENT besides, stopped after TIMEOUT seconds (default 120).
function(cue_gui_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(environment QT_QPA_PLATFORM=offscreen
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}" LABELS gui TIMEOUT ${ARG_TIMEOUT})
endfunction()
