# The include rules that the build's include folders cannot hold by themselves. Run with
# -DROOT=<repo> and -DCHECK=<check>:
#   x        a part other than the window system's backends includes an X header (the window
#            system's interface, windowing/*.h, names no X type either);
#   backend  anything outside the window system's backends includes a header of a backend, by
#            its folder ("windowing/xcb/...", "windowing/wayland/...") or by the name a backend's
#            own sources give it ("windowing/Display.h" for xcb/Display.h): the interface is the
#            headers directly in windowing/, and the window system's neutral sources keep to them
#            as well.
if(CHECK STREQUAL "x")
  set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](X11/|xcb/|xkbcommon/|FL/)")
  set(globs ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp)
  set(title "X headers outside the window system's backends")
elseif(CHECK STREQUAL "backend")
  set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"]windowing/")
  set(globs ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/main_window/*.h ${ROOT}/main_window/*.cpp
      ${ROOT}/app/*.h ${ROOT}/app/*.cpp)
  set(title "Headers of a window system backend outside it")
  file(GLOB interface RELATIVE ${ROOT}/platform/windowing ${ROOT}/platform/windowing/*.h)
else()
  message(FATAL_ERROR "CHECK must be x or backend")
endif()
file(GLOB_RECURSE files ${globs})
set(offenders)
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative ${ROOT} ${file})
  # The backends' folders.
  if(relative MATCHES "^platform/windowing/[^/]+/")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    if(CHECK STREQUAL "backend")
      string(REGEX REPLACE "^[^<\"]*[<\"]windowing/([^>\"]*)[>\"].*$" "\\1" header "${line}")
      list(FIND interface "${header}" known)
      if(NOT known EQUAL -1)
        continue()
      endif()
    endif()
    list(APPEND offenders "${relative}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "${title}:\n${text}")
endif()
