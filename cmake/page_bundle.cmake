# The pages are built by Vite and compiled into the executable, so the app
# never reads them from disk.
set(KESTROV_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KESTROV_BUNDLE_CPP ${CMAKE_BINARY_DIR}/generated/page_bundle_data.cpp)

find_program(NPM_EXECUTABLE npm REQUIRED)
file(GLOB_RECURSE KESTROV_UI_SOURCES CONFIGURE_DEPENDS
  ${KESTROV_UI_DIR}/src/*
  ${KESTROV_UI_DIR}/public/*)
file(GLOB KESTROV_UI_TOP CONFIGURE_DEPENDS
  ${KESTROV_UI_DIR}/*.html
  ${KESTROV_UI_DIR}/*.json
  ${KESTROV_UI_DIR}/*.ts
  ${KESTROV_UI_DIR}/*.js
  ${KESTROV_UI_DIR}/*.mjs)
# Each build folder gets its own pages, so two builds never write the same files.
set(KESTROV_UI_DIST ${CMAKE_BINARY_DIR}/generated/ui-dist)
set(KESTROV_UI_STAMP ${CMAKE_BINARY_DIR}/generated/ui-dist.stamp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${KESTROV_UI_STAMP}
  COMMAND ${NPM_EXECUTABLE} run --silent build -- --outDir ${KESTROV_UI_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${KESTROV_UI_STAMP}
  WORKING_DIRECTORY ${KESTROV_UI_DIR}
  DEPENDS ${KESTROV_UI_SOURCES} ${KESTROV_UI_TOP}
  COMMENT "Building the pages"
  VERBATIM)
set(KESTROV_BUNDLE_DIR ${KESTROV_UI_DIST})
set(KESTROV_BUNDLE_DEPENDS ${KESTROV_UI_STAMP})

add_custom_command(
  OUTPUT ${KESTROV_BUNDLE_CPP}
  COMMAND ${CMAKE_COMMAND} -DBUNDLE_DIR=${KESTROV_BUNDLE_DIR} -DOUTPUT=${KESTROV_BUNDLE_CPP}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_bundle.cmake
  DEPENDS ${KESTROV_BUNDLE_DEPENDS} ${CMAKE_CURRENT_LIST_DIR}/embed_bundle.cmake
  COMMENT "Embedding the pages"
  VERBATIM)
target_sources(kestrov_bridge PRIVATE ${KESTROV_BUNDLE_CPP})
