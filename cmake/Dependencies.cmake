set(SIMPLEDEMO_TOOLKIT "fltk" CACHE STRING "What the class library stands on: fltk, or xcb (its own window system)")
set_property(CACHE SIMPLEDEMO_TOOLKIT PROPERTY STRINGS fltk xcb)
find_package(PkgConfig REQUIRED)
if(SIMPLEDEMO_TOOLKIT STREQUAL "xcb")
  pkg_check_modules(TextStack REQUIRED IMPORTED_TARGET fontconfig freetype2 harfbuzz)
  pkg_check_modules(XcbStack REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-xfixes xcb-xkb xcb-render xcb-renderutil
    xcb-icccm xcb-ewmh xcb-xrm xcb-shape xkbcommon xkbcommon-x11 xau)
  find_package(Threads REQUIRED)
  return()
endif()
# FLTK 1.3 is linked statically. Debian's FLTK CMake package refers to /usr/bin/fluid, which is in
# a package of its own, so the library and its X dependencies are found directly instead.
find_package(X11 REQUIRED)
if(NOT X11_Xrandr_FOUND OR NOT X11_Xfixes_FOUND OR NOT X11_X11_xcb_FOUND OR NOT X11_xcb_FOUND)
  message(FATAL_ERROR "libxrandr-dev, libxfixes-dev and libx11-xcb-dev are needed")
endif()

find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
find_library(FLTK_STATIC_LIBRARY NAMES libfltk.a REQUIRED)
find_library(XFT_LIBRARY Xft REQUIRED)
find_library(FONTCONFIG_LIBRARY fontconfig REQUIRED)
find_package(Threads REQUIRED)

add_library(fltk_static INTERFACE)
target_include_directories(fltk_static SYSTEM INTERFACE ${FLTK_INCLUDE_DIR})
target_link_libraries(fltk_static INTERFACE
  ${FLTK_STATIC_LIBRARY}
  ${XFT_LIBRARY} ${FONTCONFIG_LIBRARY}
  X11::Xrender X11::Xcursor X11::Xfixes X11::Xext X11::Xinerama X11::X11
  Threads::Threads m dl)
