# FLTK 1.3, linked statically, as the target fltk_static, for the benchmark's bare FLTK peer. Debian's
# FLTK CMake package refers to /usr/bin/fluid, which is in a package of its own, so the library
# and its X dependencies are found directly instead.
if(TARGET fltk_static)
  return()
endif()
find_package(X11 REQUIRED)
find_package(Threads REQUIRED)
find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
find_library(FLTK_STATIC_LIBRARY NAMES libfltk.a REQUIRED)
find_library(XFT_LIBRARY Xft REQUIRED)
find_library(FONTCONFIG_LIBRARY fontconfig REQUIRED)

add_library(fltk_static INTERFACE)
target_include_directories(fltk_static SYSTEM INTERFACE ${FLTK_INCLUDE_DIR})
target_link_libraries(fltk_static INTERFACE
  ${FLTK_STATIC_LIBRARY}
  ${XFT_LIBRARY} ${FONTCONFIG_LIBRARY}
  X11::Xrender X11::Xcursor X11::Xfixes X11::Xext X11::Xinerama X11::X11
  Threads::Threads m dl)
