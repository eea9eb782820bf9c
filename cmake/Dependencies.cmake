# The class library stands on Debian's shared libraries: XCB and its utilities for the window
# system, xkbcommon for the keyboard, fontconfig, FreeType and HarfBuzz for fonts, utf8proc for the
# grapheme clusters and character classes of the text model, fribidi for its bidirectional text.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TextStack REQUIRED IMPORTED_TARGET fontconfig freetype2 harfbuzz)
# fontconfig's own folder of configuration files, where the program looks for fonts before the
# window shows (fonts/FontFiles.cpp).
pkg_get_variable(FONTCONFIG_CONFDIR fontconfig confdir)
pkg_check_modules(Unicode REQUIRED IMPORTED_TARGET libutf8proc fribidi)
pkg_check_modules(XcbStack REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-xfixes xcb-xkb xcb-render xcb-renderutil
  xcb-icccm xcb-xrm xcb-shape xau)
# The keyboard's and the input method's libraries are opened when they start, after the first
# picture (windowing/KeyboardLibraries.h): their headers, not their link.
pkg_check_modules(KeyboardStack REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 xcb-imdkit)
# The pointer's theme (xcb-cursor) likewise, when the first shape is set (windowing/xcb/Pointer.cpp).
pkg_check_modules(CursorLibrary REQUIRED IMPORTED_TARGET xcb-cursor)
find_package(Threads REQUIRED)
# sd-bus's header (libsystemd-dev); the library itself is opened at run time, when wanted.
find_path(SD_BUS_INCLUDE_DIR systemd/sd-bus.h REQUIRED)
# The Wayland backend: libwayland-client, libwayland-cursor and pixman (drawing into shared-memory
# buffers), their headers only: the program opens them when the backend is chosen. And the
# protocols' XML, from which wayland-scanner makes their code at build time.
pkg_check_modules(WaylandStack REQUIRED IMPORTED_TARGET wayland-client wayland-cursor pixman-1 libdecor-0)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(WAYLAND_SCANNER_DATA_DIR wayland-scanner pkgdatadir)
set(WAYLAND_CORE_XML ${WAYLAND_SCANNER_DATA_DIR}/wayland.xml)
if(NOT WAYLAND_PROTOCOLS_DIR OR NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-protocols and wayland-scanner are needed (wayland-protocols, libwayland-bin)")
endif()
