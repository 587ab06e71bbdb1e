# The browser build (emscripten): the libraries come from FW_WEB_DEPS, built by scripts/web from
# Debian's source packages, under the same target names the native build finds on the system.
set(FW_WEB_DEPS "" CACHE PATH "Prefix of the browser build's libraries (scripts/web builds them)")
if(NOT EXISTS "${FW_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "FW_WEB_DEPS does not hold the browser build's libraries; build with scripts/web")
endif()

# Threads (the picture worker, the outbox's writer) need shared memory in every object; the page
# is served cross-origin isolated for it. Wasm's own exceptions are the smallest and fastest.
add_compile_options(-pthread -fwasm-exceptions)
add_link_options(-pthread -fwasm-exceptions)
# <coroutine> and floating-point from_chars, which this libc++ lacks.
include_directories(BEFORE ${PROJECT_SOURCE_DIR}/src/platform/web/include)

# Programs run at build time (the demo picture's encoder) and the tests run under node; node 20
# loads the .wasm through its own fetch unless told not to, which fails on a file path.
find_program(NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NODE} --no-experimental-fetch)

function(fw_web_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;DEPS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(paths)
  foreach(lib ${ARG_LIBS})
    list(APPEND paths ${FW_WEB_DEPS}/lib/${lib})
  endforeach()
  target_link_libraries(${name} INTERFACE ${paths} ${ARG_DEPS})
  target_include_directories(${name} INTERFACE ${FW_WEB_DEPS}/include)
endfunction()

fw_web_library(Threads::Threads)
fw_web_library(nlohmann_json::nlohmann_json)
fw_web_library(CURL::libcurl)
fw_web_library(OpenSSL::SSL)
fw_web_library(OpenSSL::Crypto LIBS libcrypto.a)
fw_web_library(fw_web_zlib LIBS libz.a)
fw_web_library(PkgConfig::SPNG LIBS libspng.a DEPS fw_web_zlib)
fw_web_library(PkgConfig::TURBOJPEG LIBS libturbojpeg.a)
fw_web_library(PkgConfig::SDL2 LIBS libSDL2.a)
target_include_directories(PkgConfig::SDL2 INTERFACE ${FW_WEB_DEPS}/include/SDL2)
fw_web_library(PkgConfig::SDL2_TTF LIBS libSDL2_ttf.a libfreetype.a DEPS fw_web_zlib PkgConfig::SDL2)

# GoogleTest from Debian's googletest sources, for the tests that run under node.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
