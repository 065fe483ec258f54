# The program's resources (data/windows/kestrov-companion.rc.in, compiled by
# windres), the product icon they and the installer carry, and the licences
# the installer puts beside the program. Uses the values that
# cmake/windows_installer.cmake reads.
enable_language(RC)
set(_windows_data ${CMAKE_SOURCE_DIR}/data/windows)
set(_resources ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${_resources})

# The icon, drawn from the same picture as the Linux icons at every size
# Windows asks for (small icons at 100 to 250 % scale, Explorer's larger
# views); the largest is kept as PNG, as Windows reads it, to keep the file small.
set(KESTROV_WINDOWS_ICON_SIZES 16 20 24 32 40 48 64 256)
set(KESTROV_WINDOWS_ICON ${_resources}/kestrov-companion.ico)
find_program(KESTROV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KESTROV_ICOTOOL icotool REQUIRED)
set(_icon_svg ${CMAKE_SOURCE_DIR}/data/icons/${_app_id}.svg)
set(_icon_pngs)
set(_icon_commands)
foreach(size IN LISTS KESTROV_WINDOWS_ICON_SIZES)
  set(_png ${_resources}/icon-${size}.png)
  list(APPEND _icon_pngs ${_png})
  list(APPEND _icon_commands COMMAND ${KESTROV_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_icon_svg})
endforeach()
list(POP_BACK _icon_pngs _largest_png)
add_custom_command(OUTPUT ${KESTROV_WINDOWS_ICON}
  ${_icon_commands}
  COMMAND ${KESTROV_ICOTOOL} -c -o ${KESTROV_WINDOWS_ICON} ${_icon_pngs} --raw=${_largest_png}
  DEPENDS ${_icon_svg} VERBATIM)
# The picture of the installer's first and last pages, the same mark on its
# dark square, in the BMP that NSIS takes.
set(KESTROV_INSTALLER_BITMAP ${_resources}/installer-welcome.bmp)
find_program(KESTROV_PNGTOPNM pngtopnm REQUIRED)
find_program(KESTROV_PPMTOBMP ppmtobmp REQUIRED)
add_custom_command(OUTPUT ${KESTROV_INSTALLER_BITMAP}
  COMMAND ${KESTROV_RSVG_CONVERT} -w 100 -h 100 --page-width 164 --page-height 314 --left 32 --top 60
    -b "#0b0b0c" -o ${_resources}/installer-welcome.png ${_icon_svg}
  COMMAND sh -c "${KESTROV_PNGTOPNM} \"$1\" | ${KESTROV_PPMTOBMP} -bpp 24 >\"$2\" 2>/dev/null" sh
    ${_resources}/installer-welcome.png ${KESTROV_INSTALLER_BITMAP}
  DEPENDS ${_icon_svg} VERBATIM)
add_custom_target(kestrov_windows_icon ALL DEPENDS ${KESTROV_WINDOWS_ICON} ${KESTROV_INSTALLER_BITMAP})

string(REPLACE "." "," _version_commas "${PROJECT_VERSION}")
set(KESTROV_VERSION_COMMAS "${_version_commas},0")
set(KESTROV_FILE_VERSION "${PROJECT_VERSION}.0")
set(KESTROV_PRODUCT_NAME "${_product_name}")
set(KESTROV_PUBLISHER "${_publisher}")
set(KESTROV_COPYRIGHT "Copyright ${_copyright}")
set(KESTROV_PROGRAM_NAME kestrov-companion)
set(KESTROV_PROGRAM_FILE kestrov-companion.exe)
set(KESTROV_ICON_FILE ${KESTROV_WINDOWS_ICON})
set(KESTROV_MANIFEST_FILE ${_resources}/kestrov-companion.exe.manifest)
configure_file(${_windows_data}/kestrov-companion.exe.manifest ${KESTROV_MANIFEST_FILE} @ONLY)
configure_file(${_windows_data}/kestrov-companion.rc.in ${_resources}/kestrov-companion.rc @ONLY)
set_source_files_properties(${_resources}/kestrov-companion.rc PROPERTIES
  OBJECT_DEPENDS "${KESTROV_WINDOWS_ICON};${KESTROV_MANIFEST_FILE}")
target_sources(kestrov-companion PRIVATE ${_resources}/kestrov-companion.rc)
add_dependencies(kestrov-companion kestrov_windows_icon)

# The licences of what the program carries, one file each: ours and Vue's as
# the Debian package states them, the libraries built in from their Debian
# packages' copyright files, and Microsoft's for the WebView2 loader.
set(KESTROV_LICENCES ${CMAKE_BINARY_DIR}/installer/licences)
file(MAKE_DIRECTORY ${KESTROV_LICENCES})
# A paragraph of data/debian/copyright, the one for `files`, as plain text.
function(kestrov_copyright_paragraph out files)
  file(READ ${_copyright_file} text)
  string(REPLACE "\n\n" ";" paragraphs "${text}")
  foreach(paragraph IN LISTS paragraphs)
    if(paragraph MATCHES "^Files: ${files}[ \n]")
      string(REGEX MATCH "\nCopyright: ([^\n]+)" _ "${paragraph}")
      set(holder "${CMAKE_MATCH_1}")
      string(REGEX MATCH "\nLicense: [^\n]*\n(.*)" _ "${paragraph}")
      string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" body "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "(^|\n) " "\\1" body "${body}")
      set(${out} "Copyright ${holder}\n\n${body}\n" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${_copyright_file} has no paragraph for ${files}")
endfunction()
kestrov_copyright_paragraph(_own_licence "\\*")
file(WRITE ${KESTROV_LICENCES}/${_product_name}.txt "${_product_name}\n${_own_licence}")
kestrov_copyright_paragraph(_vue_licence "ui/node_modules/vue/\\*")
file(WRITE ${KESTROV_LICENCES}/Vue.txt "Vue\n${_vue_licence}")
set(_licence_sources spdlog=libspdlog-dev fmt=libfmt-dev nlohmann-json=nlohmann-json3-dev zlib=libz-mingw-w64-dev
  "mingw-w64 runtime=mingw-w64-x86-64-dev")
foreach(pair IN LISTS _licence_sources)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 package)
  set(source /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: the Debian package ${package} gives the licence of ${name}")
  endif()
  configure_file(${source} ${KESTROV_LICENCES}/${name}.txt COPYONLY)
endforeach()
if(KESTROV_WEBVIEW2_LOADER)
  get_filename_component(_webview2_package ${KESTROV_WEBVIEW2_LOADER} DIRECTORY)
  configure_file(${_webview2_package}/../../../LICENSE.txt ${KESTROV_LICENCES}/WebView2Loader.txt COPYONLY)
endif()
