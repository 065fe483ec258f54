# The Windows build's libraries. Debian has no mingw packages of these
# header libraries, but their headers are the same on every OS: the build
# takes Debian's own, and spdlog and fmt header-only. zlib is Debian's mingw build.
set(_kestrov_deps ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${_kestrov_deps})
foreach(library nlohmann spdlog fmt)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: run scripts/build-windows.sh, which installs it")
  endif()
  if(NOT EXISTS ${_kestrov_deps}/${library})
    file(CREATE_LINK /usr/include/${library} ${_kestrov_deps}/${library} SYMBOLIC)
  endif()
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_kestrov_deps}
  INTERFACE_INCLUDE_DIRECTORIES ${_kestrov_deps})
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_kestrov_deps}
  INTERFACE_INCLUDE_DIRECTORIES ${_kestrov_deps} INTERFACE_COMPILE_DEFINITIONS "SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY")
# The .exe carries zlib inside, as it does the C++ runtime.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The SDKs restored from NuGet (scripts/lib/windows-sdks.sh): the WebView2 SDK
# and C++/WinRT. Without them the program is built with neither its web view
# nor its Bluetooth LE central, and says so.
set(KESTROV_WINDOWS_SDKS "" CACHE PATH "Folder of the restored Windows SDKs")
set(KESTROV_HAVE_WINDOWS_SDKS OFF)
if(KESTROV_WINDOWS_SDKS)
  file(GLOB _kestrov_webview2 ${KESTROV_WINDOWS_SDKS}/packages/microsoft.web.webview2/*/build/native)
  if(NOT _kestrov_webview2 OR NOT EXISTS ${KESTROV_WINDOWS_SDKS}/cppwinrt/winrt/base.h)
    message(FATAL_ERROR "${KESTROV_WINDOWS_SDKS} holds no restored SDKs: run scripts/build-windows.sh")
  endif()
  set(KESTROV_HAVE_WINDOWS_SDKS ON)
  add_library(kestrov_webview2_sdk INTERFACE)
  target_include_directories(kestrov_webview2_sdk SYSTEM INTERFACE ${_kestrov_webview2}/include
    ${KESTROV_WINDOWS_SDKS}/compat)
  # The loader is a DLL beside the program, loaded when the window is first made.
  set(KESTROV_WEBVIEW2_LOADER ${_kestrov_webview2}/x64/WebView2Loader.dll)
  add_library(kestrov_cppwinrt INTERFACE)
  target_include_directories(kestrov_cppwinrt SYSTEM INTERFACE ${KESTROV_WINDOWS_SDKS}/cppwinrt)
  target_link_libraries(kestrov_cppwinrt INTERFACE runtimeobject ole32 oleaut32)
else()
  message(STATUS "no KESTROV_WINDOWS_SDKS: building without WebView2 and the Windows Bluetooth LE central")
endif()
