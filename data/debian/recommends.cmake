# Read by CPack as it packages, after the package's own settings. Stock GNOME
# Shell, Debian's default desktop, shows no tray icons; its AppIndicator
# extension does.
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", gnome-shell-extension-appindicator")
