# Where an installed Kestrov Companion puts its files (the GNU layout under
# CMAKE_INSTALL_PREFIX), and the icon the program carries inside.
set(CMAKE_INSTALL_DOCDIR "share/doc/kestrov-companion" CACHE PATH "Documentation folder")
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(KESTROV_APP_ID com.kestrov.Companion)
set(KESTROV_DATA_DIR ${CMAKE_SOURCE_DIR}/data)
set(KESTROV_ICON_SVG ${KESTROV_DATA_DIR}/icons/${KESTROV_APP_ID}.svg)
# Trays that cannot draw SVG pick the nearest of these.
set(KESTROV_ICON_SIZES 16 22 24 32 48 64 128 256)

# One picture for the windows, the build folder's tray and the icon theme.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTROV_ICON_SVG})
file(READ ${KESTROV_ICON_SVG} KESTROV_APP_ICON_SVG)
configure_file(${CMAKE_CURRENT_LIST_DIR}/app_icon_svg.cpp.in ${CMAKE_BINARY_DIR}/generated/app_icon_svg.cpp @ONLY)
target_sources(kestrov_linux PRIVATE ${CMAKE_BINARY_DIR}/generated/app_icon_svg.cpp)

# Relocations resolved at start and then made read-only.
target_link_options(kestrov-companion PRIVATE -Wl,-z,relro,-z,now)
install(TARGETS kestrov-companion RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KESTROV_DATA_DIR}/${KESTROV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KESTROV_DATA_DIR}/${KESTROV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KESTROV_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# udev reads rules from lib/udev/rules.d under /usr and /usr/local alike.
install(FILES ${KESTROV_DATA_DIR}/udev/70-kestrov-companion.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/docs/key-clicks-access.md ${KESTROV_DATA_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

find_program(KESTROV_RSVG_CONVERT rsvg-convert)
if(KESTROV_RSVG_CONVERT)
  set(_kestrov_pngs)
  foreach(size IN LISTS KESTROV_ICON_SIZES)
    set(_png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${KESTROV_APP_ID}.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${KESTROV_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${KESTROV_ICON_SVG}
      DEPENDS ${KESTROV_ICON_SVG} VERBATIM)
    list(APPEND _kestrov_pngs ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(kestrov_icons ALL DEPENDS ${_kestrov_pngs})
else()
  message(WARNING "rsvg-convert not found (package librsvg2-bin): the PNG icons are not built or installed")
endif()

# Manual pages and changelogs are installed compressed, without a time stamp.
function(kestrov_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
kestrov_gzip(${KESTROV_DATA_DIR}/man/kestrov-companion.1 ${CMAKE_BINARY_DIR}/man/kestrov-companion.1.gz)
kestrov_gzip(${KESTROV_DATA_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc)
add_custom_target(kestrov_compressed_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/man/kestrov-companion.1.gz ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/man/kestrov-companion.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/install_package.cmake)
if(KESTROV_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()

# What lets the labels follow the pointer on GNOME and Plasma Wayland sessions:
# a GNOME Shell extension (GNOME 45 on, and an older form for 43 and 44) and a
# KWin script (Plasma 5.27 and 6). Each is off until the user turns it on.
install(DIRECTORY ${KESTROV_DATA_DIR}/desktops/gnome-shell/ DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
install(DIRECTORY ${KESTROV_DATA_DIR}/desktops/kwin/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kwin/scripts)
