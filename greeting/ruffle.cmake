# Ruffle, the Flash player of the video greeting, travels inside the reader:
# the pinned npm package is fetched once (npm pack), checked against its
# pinned hash, and the files the reader's web engine loads are packed into a
# compressed binary resource that is embedded in the executable. Nothing is
# downloaded at run time; once the tarball is in VLX_DOWNLOAD_DIR the build
# needs no network.
set(VLX_RUFFLE_VERSION 0.6.0)
# The registry's dist.integrity, sha512-P2X1zDENBoiLt2ZjPcsUzaDxoR7fVF2e1U/bi7hbIAQEjkykxljSoG8AgbywHvlVVzL9Y5tIZMRqDwIm31jgPA==, in hex.
set(VLX_RUFFLE_SHA512 3f65f5cc310d06888bb766633dcb14cda0f1a11edf545d9ed54fdb8bb85b2004048e4ca4c658d2a06f0081bcb01ef9555732fd639b4864c46a0f0226df58e03c)
# The loader, the core of the build with WebAssembly extensions (every Qt
# WebEngine from 6.4 on, Chromium 102, has them) and its module, and the
# licences. The build without extensions is left out.
set(VLX_RUFFLE_FILES
  ruffle.js
  core.ruffle.c80159b526e567babaf5.js
  826bb0938097485a2c9d.wasm
  LICENSE_MIT
  LICENSE_APACHE)

set(VLX_DOWNLOAD_DIR ${CMAKE_SOURCE_DIR}/third_party/downloads CACHE PATH
    "Where pinned downloads (the Ruffle tarball) are kept between builds")
set(_tarball ${VLX_DOWNLOAD_DIR}/ruffle-rs-ruffle-${VLX_RUFFLE_VERSION}.tgz)

function(_vlx_ruffle_check_tarball out)
  file(SHA512 ${_tarball} _sum)
  if(_sum STREQUAL VLX_RUFFLE_SHA512)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(EXISTS ${_tarball})
  _vlx_ruffle_check_tarball(_ok)
  if(NOT _ok)
    message(FATAL_ERROR "${_tarball} does not match the pinned sha512 of @ruffle-rs/ruffle@${VLX_RUFFLE_VERSION}; "
                        "remove it to fetch it again")
  endif()
else()
  find_program(VLX_NPM npm)
  if(NOT VLX_NPM)
    message(FATAL_ERROR "The video greeting needs @ruffle-rs/ruffle@${VLX_RUFFLE_VERSION}: install npm "
                        "(apt-get install npm), or put ruffle-rs-ruffle-${VLX_RUFFLE_VERSION}.tgz into ${VLX_DOWNLOAD_DIR}")
  endif()
  file(MAKE_DIRECTORY ${VLX_DOWNLOAD_DIR})
  set(_partial ${VLX_DOWNLOAD_DIR}/.partial)
  file(REMOVE_RECURSE ${_partial})
  file(MAKE_DIRECTORY ${_partial})
  message(STATUS "Fetching @ruffle-rs/ruffle@${VLX_RUFFLE_VERSION} with npm pack")
  execute_process(
    COMMAND ${VLX_NPM} pack @ruffle-rs/ruffle@${VLX_RUFFLE_VERSION} --ignore-scripts --silent --pack-destination ${_partial}
    WORKING_DIRECTORY ${_partial}
    RESULT_VARIABLE _rc
    OUTPUT_QUIET)
  set(_fetched ${_partial}/ruffle-rs-ruffle-${VLX_RUFFLE_VERSION}.tgz)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${_fetched})
    file(REMOVE_RECURSE ${_partial})
    message(FATAL_ERROR "npm pack @ruffle-rs/ruffle@${VLX_RUFFLE_VERSION} failed (${_rc}); "
                        "put ruffle-rs-ruffle-${VLX_RUFFLE_VERSION}.tgz into ${VLX_DOWNLOAD_DIR} by hand")
  endif()
  file(SHA512 ${_fetched} _sum)
  if(NOT _sum STREQUAL VLX_RUFFLE_SHA512)
    file(REMOVE_RECURSE ${_partial})
    message(FATAL_ERROR "The fetched @ruffle-rs/ruffle@${VLX_RUFFLE_VERSION} does not match its pinned sha512")
  endif()
  file(RENAME ${_fetched} ${_tarball})
  file(REMOVE_RECURSE ${_partial})
endif()

# Unpacked afresh whenever the tarball changes.
set(_unpacked ${CMAKE_CURRENT_BINARY_DIR}/ruffle-${VLX_RUFFLE_VERSION})
set(_stamp ${_unpacked}/.sha512)
set(_have "")
if(EXISTS ${_stamp})
  file(READ ${_stamp} _have)
endif()
if(NOT _have STREQUAL VLX_RUFFLE_SHA512)
  file(REMOVE_RECURSE ${_unpacked})
  set(_patterns "")
  foreach(_f IN LISTS VLX_RUFFLE_FILES)
    list(APPEND _patterns package/${_f})
  endforeach()
  file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${_unpacked} PATTERNS ${_patterns})
  file(WRITE ${_stamp} ${VLX_RUFFLE_SHA512})
endif()
set(VLX_RUFFLE_DIR ${_unpacked}/package)
foreach(_f IN LISTS VLX_RUFFLE_FILES)
  if(NOT EXISTS ${VLX_RUFFLE_DIR}/${_f})
    message(FATAL_ERROR "@ruffle-rs/ruffle@${VLX_RUFFLE_VERSION} lacks ${_f}")
  endif()
endforeach()

# The resource: every file under :/ruffle/, zstd at its strongest (built
# once per tarball).
set(_qrc ${CMAKE_CURRENT_BINARY_DIR}/ruffle.qrc)
set(_entries "")
set(_deps "")
foreach(_f IN LISTS VLX_RUFFLE_FILES)
  string(APPEND _entries "    <file alias=\"${_f}\">${VLX_RUFFLE_DIR}/${_f}</file>\n")
  list(APPEND _deps ${VLX_RUFFLE_DIR}/${_f})
endforeach()
file(CONFIGURE OUTPUT ${_qrc} CONTENT "<RCC>\n  <qresource prefix=\"/ruffle\">\n${_entries}  </qresource>\n</RCC>\n")
set(VLX_RUFFLE_RCC ${CMAKE_CURRENT_BINARY_DIR}/ruffle.rcc)
add_custom_command(
  OUTPUT ${VLX_RUFFLE_RCC}
  COMMAND Qt6::rcc --binary --compress-algo zstd --compress 19 -o ${VLX_RUFFLE_RCC} ${_qrc}
  DEPENDS ${_qrc} ${_deps}
  COMMENT "Packing Ruffle ${VLX_RUFFLE_VERSION} into a compressed resource"
  VERBATIM)
add_custom_target(vlx_ruffle_rcc DEPENDS ${VLX_RUFFLE_RCC})
add_dependencies(vlx_greeting vlx_ruffle_rcc)

# Embedded as it is; the reader registers it when the movie first loads.
set(_blob ${CMAKE_CURRENT_SOURCE_DIR}/RuffleBlob.cpp)
set_source_files_properties(${_blob} TARGET_DIRECTORY vlx_greeting PROPERTIES
  OBJECT_DEPENDS ${VLX_RUFFLE_RCC}
  COMPILE_DEFINITIONS "VLX_RUFFLE_RCC=\"${VLX_RUFFLE_RCC}\"")
target_sources(vlx_greeting PRIVATE ${_blob})

# The licences go with an installed reader too.
install(FILES ${VLX_RUFFLE_DIR}/LICENSE_MIT ${VLX_RUFFLE_DIR}/LICENSE_APACHE
        DESTINATION share/doc/vellumex/ruffle)
