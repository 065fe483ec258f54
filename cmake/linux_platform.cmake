# Packages the Linux implementations of the ports need.
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
target_link_libraries(kestrov_linux PUBLIC PkgConfig::LIBEVDEV)
