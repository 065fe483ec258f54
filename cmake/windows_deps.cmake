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
