# Module boundaries the build holds.
#
# Headers are named by their folder in the tree, "link/control_link.h", but no
# target sees the whole tree: each module gets an include root of its own in
# the build folder, build/inc/<target>/, holding only its own folder (a
# symbolic link to the source folder, or to the few headers it names). The
# root is a usage requirement, so a target reaches a module's headers exactly
# when it links that module, and a missing link is a build error.
#
#   cue_module(<target>)                  the target's folder, every header in it
#   cue_module(<target> HEADERS a.h ...)  only these headers of the folder
#
# Call it in the folder's own CMakeLists.txt, after the target is made. An
# INTERFACE library's root goes to its users only; any other library's to
# itself and its users.
function(cue_module target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/inc/${target})
  file(REMOVE_RECURSE ${root})
  if(ARG_HEADERS)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS ARG_HEADERS)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "cue_module(${target}): no header ${folder}/${header}")
      endif()
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
