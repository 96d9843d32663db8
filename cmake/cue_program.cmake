# A program of the package.
#
#   cue_program(<target> SOURCES <files> LIBS <libraries>
#               [SAMPLE_INI [FROM <file>]])
#
# Makes the executable, links it, gives it the project's version as
# CUE_VERSION (for --version) and installs it in the programs' folder.
# SAMPLE_INI puts a sample Remote.ini beside it in the build folder
# (cue_sample_ini, with its FROM).
function(cue_program target)
  cmake_parse_arguments(ARG "SAMPLE_INI" "FROM" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE CUE_VERSION="${PROJECT_VERSION}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(ARG_SAMPLE_INI)
    cue_sample_ini(${target} FROM ${ARG_FROM})  # no FROM: its default
  endif()
endfunction()
