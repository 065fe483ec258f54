# The Debian package, built by CPack from the install rules (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrov-companion)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kestrov)
set(CPACK_PACKAGE_CONTACT "Kestrov <support@kestrov.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion of the Kestrov head pointer")
# CPack puts the summary above this as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Kestrov is a head-worn Bluetooth LE pointing device. Kestrov Companion
works beside it from the tray: it shows the device's live state, turns
two-key chords on the keyboard's home row into clicks, shows short labels
beside the pointer, changes the device's own settings, installs signed
firmware and saves a diagnostics report.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kestrov.com/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends comes from the shared libraries the executable links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' icon is SVG, read through gdk-pixbuf's SVG loader. Stock GNOME
# Shell, Debian's default desktop, shows no tray icons; its AppIndicator
# extension does.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "librsvg2-common, gnome-shell-extension-appindicator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${KESTROV_DATA_DIR}/debian/postinst ${KESTROV_DATA_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
