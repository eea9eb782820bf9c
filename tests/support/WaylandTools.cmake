# What the Wayland end-to-end tests build with: libwayland-client, and wayland-scanner for the
# code of the protocols (Debian's XML, and protocols/ for those Debian ships none of).
# Sets E2E_WAYLAND_AVAILABLE and defines e2e_wayland_protocol(target xml).
find_package(PkgConfig REQUIRED)
pkg_check_modules(E2E_WAYLAND IMPORTED_TARGET wayland-client)
pkg_check_modules(E2E_XKB IMPORTED_TARGET xkbcommon)
pkg_get_variable(E2E_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(E2E_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
set(E2E_WAYLAND_AVAILABLE OFF)
if(NOT E2E_WAYLAND_FOUND OR NOT E2E_XKB_FOUND OR NOT E2E_WAYLAND_SCANNER OR NOT E2E_WAYLAND_PROTOCOLS)
  simpledemo_tests_left_out("the Wayland end-to-end tests"
    "libwayland-client, wayland-scanner or wayland-protocols is not found (libwayland-dev, libwayland-bin, wayland-protocols)")
  return()
endif()
set(E2E_WAYLAND_AVAILABLE ON)
# The code wayland-scanner writes is C.
enable_language(C)

# Adds the client header and the code of the protocol in xml to target.
function(e2e_wayland_protocol target xml)
  get_filename_component(name ${xml} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(OUTPUT ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c
    COMMAND ${E2E_WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client-protocol.h
    COMMAND ${E2E_WAYLAND_SCANNER} private-code ${xml} ${out}/${name}-protocol.c
    DEPENDS ${xml} VERBATIM)
  target_sources(${target} PRIVATE ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c)
  target_include_directories(${target} PRIVATE ${out})
  set_source_files_properties(${out}/${name}-protocol.c PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
