# The Windows desktop: the ports' Win32 implementations.
kestrov_sources(KESTROV_WINDOWS_SOURCES platform/windows platform/windows/keyboard platform/windows/overlay
  platform/windows/shell platform/windows/ble)
# The Bluetooth LE central's seam over C++/WinRT needs the restored SDK headers.
if(NOT KESTROV_HAVE_WINDOWS_SDKS)
  list(FILTER KESTROV_WINDOWS_SOURCES EXCLUDE REGEX "/ble/winrt_[^/]*\\.cpp$")
endif()
add_library(kestrov_windows STATIC ${KESTROV_WINDOWS_SOURCES})
target_link_libraries(kestrov_windows PUBLIC kestrov_ports kestrov_bridge)
target_compile_definitions(kestrov_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(kestrov_windows PUBLIC shell32 ole32 uuid user32 gdi32 advapi32 shcore dwmapi comctl32)
if(KESTROV_HAVE_WINDOWS_SDKS)
  target_link_libraries(kestrov_windows PUBLIC kestrov_cppwinrt)
  target_compile_definitions(kestrov_windows PUBLIC KESTROV_WINRT_BLE)
endif()

# The program on Windows: builds the adapters and hands them to the app.
kestrov_sources(KESTROV_WINDOWS_MAIN_SOURCES main/windows)
add_executable(kestrov-companion ${KESTROV_WINDOWS_MAIN_SOURCES})
target_link_libraries(kestrov-companion PRIVATE kestrov_windows kestrov_core kestrov_sim)
# wmain: the command line arrives as UTF-16, so any file name survives.
target_link_options(kestrov-companion PRIVATE -municode)
if(KESTROV_TEST_HOOKS)
  target_compile_definitions(kestrov_windows PRIVATE KESTROV_TEST_HOOKS)
  target_compile_definitions(kestrov-companion PRIVATE KESTROV_TEST_HOOKS)
endif()
