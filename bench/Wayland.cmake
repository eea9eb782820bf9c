# The first frame on a headless weston: simpledemo natively and through XWayland against a minimal
# GTK 3 and Qt 5 window (libgtk-3-dev, qtbase5-dev; qtwayland5 at run time), stamped by a relay
# that reads the clients' requests (WaylandTap). See bench/run --wayland.
pkg_check_modules(WaylandBenchGtk REQUIRED IMPORTED_TARGET gtk+-3.0)
find_package(Qt5 REQUIRED COMPONENTS Widgets)
enable_language(C)

add_executable(bench_peer_gtk_window peers/gtk_window.c)
target_link_libraries(bench_peer_gtk_window PRIVATE PkgConfig::WaylandBenchGtk)
add_executable(bench_peer_qt_window peers/qt_window.cpp)
target_link_libraries(bench_peer_qt_window PRIVATE Qt5::Widgets)

# The compositor comes from the Wayland end-to-end tooling; built with the tests, it is there.
if(TARGET e2e_wayland_support)
  set(WAYLAND_BENCH_COMPOSITOR e2e_wayland_support)
else()
  add_library(bench_wayland_compositor STATIC ${PROJECT_SOURCE_DIR}/tests/support/WaylandCompositor.cpp)
  target_link_libraries(bench_wayland_compositor PUBLIC e2e_support)
  set(WAYLAND_BENCH_COMPOSITOR bench_wayland_compositor)
endif()

add_executable(bench_xwayland_tap xwayland_tap.cpp WaylandTap.cpp)
target_link_libraries(bench_xwayland_tap PRIVATE Threads::Threads)

add_executable(wayland_bench wayland_bench.cpp WaylandTap.cpp)
target_link_libraries(wayland_bench PRIVATE ${WAYLAND_BENCH_COMPOSITOR} X11::X11 Threads::Threads)
target_compile_definitions(wayland_bench PRIVATE
  SIMPLEDEMO_PATH="$<TARGET_FILE:simpledemo>"
  PEER_GTK_WINDOW_PATH="$<TARGET_FILE:bench_peer_gtk_window>"
  PEER_QT_WINDOW_PATH="$<TARGET_FILE:bench_peer_qt_window>"
  XWAYLAND_TAP_PATH="$<TARGET_FILE:bench_xwayland_tap>")
add_dependencies(wayland_bench simpledemo bench_peer_gtk_window bench_peer_qt_window bench_xwayland_tap)
