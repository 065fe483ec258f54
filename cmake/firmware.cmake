# Firmware checks: OpenSSL and zlib for the core, the build-time trust, the
# image builder in tools/.
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(kestrov_core PUBLIC OpenSSL::Crypto ZLIB::ZLIB)

# Key hash of the firmware signing key this build trusts. The default is the
# development key in tools/keys; a release build passes the maker's own hash.
set(KESTROV_MAKER_KEY_HASH "63b1e874dd445be534c42d322e7f3c6fa9c5212619fc1edf9ff9f5af7fe62d4e"
    CACHE STRING "SHA-256 key hash of the trusted firmware signing key (64 hex digits)")
set(KESTROV_MAKER_SITE "www.kestrov.com"
    CACHE STRING "Name of the maker's web site, as firmware refusals name it")
if(NOT KESTROV_MAKER_KEY_HASH MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "KESTROV_MAKER_KEY_HASH must be 64 hexadecimal digits")
endif()
string(LENGTH "${KESTROV_MAKER_KEY_HASH}" _kestrov_hash_length)
if(NOT _kestrov_hash_length EQUAL 64)
  message(FATAL_ERROR "KESTROV_MAKER_KEY_HASH must be 64 hexadecimal digits")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/firmware/built_in_trust.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  KESTROV_MAKER_KEY_HASH_HEX="${KESTROV_MAKER_KEY_HASH}"
  KESTROV_MAKER_SITE_NAME="${KESTROV_MAKER_SITE}")

add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
if(TARGET kestrov_tests)
  target_link_libraries(kestrov_tests PRIVATE kestrov_firmware_tools)
endif()
if(TARGET kestrov_bench)
  target_link_libraries(kestrov_bench PRIVATE kestrov_firmware_tools kestrov_sim)
endif()
