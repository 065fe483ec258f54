# The Windows desktop: the ports' Win32 implementations.
kestrov_sources(KESTROV_WINDOWS_SOURCES platform/windows platform/windows/keyboard platform/windows/overlay
  platform/windows/shell platform/windows/webview platform/windows/ble)
# The web views need the WebView2 SDK; without it the windows have no pages.
if(KESTROV_HAVE_WINDOWS_SDKS)
  list(FILTER KESTROV_WINDOWS_SOURCES EXCLUDE REGEX "/webview2_windows_none\\.cpp$")
else()
  list(FILTER KESTROV_WINDOWS_SOURCES EXCLUDE REGEX "/webview2_windows\\.cpp$")
  # The Bluetooth LE central's seam over C++/WinRT needs the restored SDK headers too.
  list(FILTER KESTROV_WINDOWS_SOURCES EXCLUDE REGEX "/ble/winrt_[^/]*\\.cpp$")
endif()
add_library(kestrov_windows STATIC ${KESTROV_WINDOWS_SOURCES})
target_link_libraries(kestrov_windows PUBLIC kestrov_ports kestrov_bridge)
if(KESTROV_HAVE_WINDOWS_SDKS)
  target_link_libraries(kestrov_windows PRIVATE kestrov_webview2_sdk)
endif()
target_compile_definitions(kestrov_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(kestrov_windows PUBLIC shell32 ole32 uuid user32 gdi32 advapi32 shcore dwmapi comctl32 shlwapi)
if(KESTROV_HAVE_WINDOWS_SDKS)
  target_link_libraries(kestrov_windows PUBLIC kestrov_cppwinrt)
  target_compile_definitions(kestrov_windows PUBLIC KESTROV_WINRT_BLE)
endif()

# The program on Windows: builds the adapters and hands them to the app.
kestrov_sources(KESTROV_WINDOWS_MAIN_SOURCES main/windows)
add_executable(kestrov-companion ${KESTROV_WINDOWS_MAIN_SOURCES})
target_link_libraries(kestrov-companion PRIVATE kestrov_windows kestrov_core kestrov_sim)
# wmain: the command line arrives as UTF-16, so any file name survives.
# A GUI program (WIN32 subsystem): no console opens with it.
target_link_options(kestrov-companion PRIVATE -municode -mwindows)
# The program loads the WebView2 loader from its own folder; the installer ships it from here.
if(KESTROV_WEBVIEW2_LOADER)
  add_custom_command(TARGET kestrov-companion POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTROV_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:kestrov-companion>/WebView2Loader.dll)
endif()
if(KESTROV_TEST_HOOKS)
  target_compile_definitions(kestrov_windows PRIVATE KESTROV_TEST_HOOKS)
  target_compile_definitions(kestrov-companion PRIVATE KESTROV_TEST_HOOKS)
endif()

# What the installer (scripts/package-windows.sh) packs from this build.
include(${CMAKE_CURRENT_LIST_DIR}/windows_installer.cmake)
