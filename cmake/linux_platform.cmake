# Packages the Linux implementations of the ports need.
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
pkg_check_modules(KESTROV_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
target_link_libraries(kestrov_linux PUBLIC PkgConfig::LIBEVDEV PkgConfig::KESTROV_GTK)
