# A program's sample settings file next to it in the build folder.
#
#   cue_sample_ini(<program> [FROM <file>])
#
# Converts FROM (default: the folder's Remote.ini.utf8) from UTF-8 to code
# page 936, the encoding every Remote.ini is in, as Remote.ini in the
# program's build folder, made by the target <program>_ini, which the
# program depends on.
function(cue_sample_ini program)
  cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
  find_program(ICONV_PROGRAM iconv REQUIRED)
  if(NOT ARG_FROM)
    set(ARG_FROM ${CMAKE_CURRENT_SOURCE_DIR}/Remote.ini.utf8)
  endif()
  set(ini ${CMAKE_CURRENT_BINARY_DIR}/Remote.ini)
  add_custom_command(
    OUTPUT ${ini}
    COMMAND ${ICONV_PROGRAM} -f UTF-8 -t CP936 ${ARG_FROM} -o ${ini}
    DEPENDS ${ARG_FROM}
    COMMENT "Remote.ini of ${program} in code page 936"
    VERBATIM)
  add_custom_target(${program}_ini ALL DEPENDS ${ini})
  add_dependencies(${program} ${program}_ini)
endfunction()
