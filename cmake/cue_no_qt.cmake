# Modules that must build without Qt (the protocol, the command layer, the
# settings reader, the timetable model, code pages, run-time loading), so
# that cuectl, the servers and cueweb never carry it.
#
#   cue_no_qt(<target>)
#
# Checked once every target is known, so a link added later from anywhere
# in the tree is caught at configure time.
function(cue_no_qt_check root)
  set(pending ${root})
  set(seen)
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    if(target MATCHES "^Qt[0-9]*::|^Qt[0-9]*[A-Z]")
      message(FATAL_ERROR "${root} must build without Qt, but links ${target}")
    endif()
    if(NOT TARGET ${target})
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(deps ${target} ${property})
      if(deps)
        foreach(dep IN LISTS deps)
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
          list(APPEND pending ${dep})
        endforeach()
      endif()
    endforeach()
  endwhile()
endfunction()

function(cue_no_qt target)
  # A deferred call's arguments are read when it runs: the name goes in as
  # it is now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL cue_no_qt_check [[${target}]])")
endfunction()
