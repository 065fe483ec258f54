# The BlueZ central: GIO only, so headless programs can use it without the desktop.
pkg_check_modules(KESTROV_GIO REQUIRED IMPORTED_TARGET gio-2.0)
file(GLOB KESTROV_BLUEZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/bluez/*.cpp)
add_library(kestrov_bluez STATIC ${KESTROV_BLUEZ_SOURCES})
target_link_libraries(kestrov_bluez PUBLIC kestrov_ports PkgConfig::KESTROV_GIO)
