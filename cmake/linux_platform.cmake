# Packages the Linux implementations of the ports need.
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
target_link_libraries(kestrov_linux PUBLIC PkgConfig::LIBEVDEV)

# The desktop shell and the label window: windows, web views, tray.
pkg_check_modules(KESTROV_GTK REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 gio-unix-2.0)
target_link_libraries(kestrov_linux PUBLIC PkgConfig::KESTROV_GTK)
