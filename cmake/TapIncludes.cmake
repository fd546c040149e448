# The include path of the plug-in and of everything built with its options: the platform, and the
# folders of the plug-in's own sources (lib/<area>, data, plugin). No other folder of the tree is
# on it, so that an emulator or host header cannot be reached by name; check_tap_includes.py
# catches one reached by a path. TREE is the top of the tree.
file(GLOB TAP_LIB_AREAS LIST_DIRECTORIES true ${TREE}/lib/*)
set(TAP_INCLUDE_DIRS ${TREE}/platform)
foreach(area ${TAP_LIB_AREAS})
  if(IS_DIRECTORY ${area})
    list(APPEND TAP_INCLUDE_DIRS ${area})
  endif()
endforeach()
list(APPEND TAP_INCLUDE_DIRS ${TREE}/data ${TREE}/plugin)
