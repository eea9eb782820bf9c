# Fails when anything outside the window system's backends includes a header of a backend: by its
# folder ("windowing/xcb/...", "windowing/wayland/...") or by the name a backend's own sources give
# it ("windowing/Display.h" for xcb/Display.h). The interface is the headers directly in
# windowing/; the window system's own neutral sources keep to them as well. Run with -DROOT=<repo>.
file(GLOB interface RELATIVE ${ROOT}/platform/windowing ${ROOT}/platform/windowing/*.h)
file(GLOB_RECURSE files ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/main_window/*.h ${ROOT}/main_window/*.cpp
     ${ROOT}/app/*.h ${ROOT}/app/*.cpp)
set(offenders)
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative ${ROOT} ${file})
  if(relative MATCHES "^platform/windowing/[^/]+/")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]windowing/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^<\"]*[<\"]windowing/([^>\"]*)[>\"].*$" "\\1" header "${line}")
    list(FIND interface "${header}" known)
    if(known EQUAL -1)
      list(APPEND offenders "${relative}: ${line}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "Headers of a window system backend outside it:\n${text}")
endif()
