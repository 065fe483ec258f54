# Firmware checks: the build-time trust and the image builder in tools/.

# Key hash of the maker's firmware signing key; a release passes it. A build
# without one installs no firmware on a real Kestrov. The development key in
# tools/keys, whose private half is public, is trusted only with --simulate.
set(KESTROV_DEVELOPMENT_KEY_HASH "63b1e874dd445be534c42d322e7f3c6fa9c5212619fc1edf9ff9f5af7fe62d4e")
set(KESTROV_MAKER_KEY_HASH "" CACHE STRING "SHA-256 key hash of the maker's firmware signing key (64 hex digits)")
set(KESTROV_MAKER_SITE "www.kestrov.com"
    CACHE STRING "Name of the maker's web site, as firmware refusals name it")
string(TOLOWER "${KESTROV_MAKER_KEY_HASH}" _kestrov_maker_hash)
if(_kestrov_maker_hash STREQUAL KESTROV_DEVELOPMENT_KEY_HASH)
  # Earlier builds cached the development key as the default.
  message(WARNING "KESTROV_MAKER_KEY_HASH named the development key, whose private half is public: cleared. "
                  "Pass the maker's key hash for a build that installs firmware on a real Kestrov.")
  set(KESTROV_MAKER_KEY_HASH "" CACHE STRING "SHA-256 key hash of the maker's firmware signing key (64 hex digits)" FORCE)
endif()
if(NOT KESTROV_MAKER_KEY_HASH STREQUAL "")
  string(LENGTH "${KESTROV_MAKER_KEY_HASH}" _kestrov_hash_length)
  if(NOT KESTROV_MAKER_KEY_HASH MATCHES "^[0-9a-fA-F]+$" OR NOT _kestrov_hash_length EQUAL 64)
    message(FATAL_ERROR "KESTROV_MAKER_KEY_HASH must be 64 hexadecimal digits")
  endif()
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/firmware/built_in_trust.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  KESTROV_MAKER_KEY_HASH_HEX="${KESTROV_MAKER_KEY_HASH}"
  KESTROV_DEVELOPMENT_KEY_HASH_HEX="${KESTROV_DEVELOPMENT_KEY_HASH}"
  KESTROV_MAKER_SITE_NAME="${KESTROV_MAKER_SITE}")

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
if(TARGET kestrov_core_tests)
  target_link_libraries(kestrov_core_tests PRIVATE kestrov_firmware_tools)
endif()
if(TARGET kestrov_bench)
  target_link_libraries(kestrov_bench PRIVATE kestrov_firmware_tools kestrov_sim)
endif()
