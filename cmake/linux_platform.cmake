# Desktop libraries of the Linux implementations.
pkg_check_modules(KESTROV_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
target_link_libraries(kestrov_linux PUBLIC PkgConfig::KESTROV_GTK)
