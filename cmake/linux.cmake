# The Linux desktop: the ports' real implementations.
kestrov_sources(KESTROV_LINUX_SOURCES platform/linux platform/linux/keyboard platform/linux/overlay
  platform/linux/session platform/linux/shell)
add_library(kestrov_linux STATIC ${KESTROV_LINUX_SOURCES})
target_link_libraries(kestrov_linux PUBLIC kestrov_ports kestrov_bridge kestrov_bluez)
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
target_link_libraries(kestrov_linux PUBLIC PkgConfig::LIBEVDEV)

# The desktop shell and the label window: windows, web views, tray; Xlib
# for what XWayland tells only X11 clients.
pkg_check_modules(KESTROV_GTK REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 gio-unix-2.0 x11)
target_link_libraries(kestrov_linux PUBLIC PkgConfig::KESTROV_GTK)
# The BlueZ central: GIO only, so headless programs can use it without the desktop.
pkg_check_modules(KESTROV_GIO REQUIRED IMPORTED_TARGET gio-2.0)
file(GLOB KESTROV_BLUEZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/bluez/*.cpp)
add_library(kestrov_bluez STATIC ${KESTROV_BLUEZ_SOURCES})
target_link_libraries(kestrov_bluez PUBLIC kestrov_ports PkgConfig::KESTROV_GIO)

# The program on Linux: builds the adapters and hands them to the app.
kestrov_sources(KESTROV_LINUX_MAIN_SOURCES main/linux)
add_executable(kestrov-companion ${KESTROV_LINUX_MAIN_SOURCES})
target_link_libraries(kestrov-companion PRIVATE kestrov_linux kestrov_core kestrov_sim)
if(KESTROV_TEST_HOOKS)
  target_compile_definitions(kestrov_linux PRIVATE KESTROV_TEST_HOOKS)
  target_compile_definitions(kestrov-companion PRIVATE KESTROV_TEST_HOOKS)
endif()

