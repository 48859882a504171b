# Every dependency comes from a Debian package (see scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# libjpeg-turbo: JPEG decoding of images that come from outside.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
# cpp-httplib (Debian builds it as a library): the local HTTP servers of tests and benchmarks.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Protobuf REQUIRED)
# ICU: a test and benchmark oracle for the right-to-left text layer, never linked into the client.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# GEOS: the polygon oracle of the territory border tests, never linked into the client.
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
find_package(ZLIB REQUIRED)

# The Debian Lua 5.1 builds of lua-cjson, LPeg and LuaSocket; they link against
# the Lua C API, which LuaJIT provides.
set(KEZ_LUA51_LIBDIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
find_library(LUA51_CJSON NAMES lua5.1-cjson PATHS ${KEZ_LUA51_LIBDIR} REQUIRED)
find_library(LUA51_LPEG NAMES lua5.1-lpeg PATHS ${KEZ_LUA51_LIBDIR} REQUIRED)
find_library(LUA51_SOCKET NAMES lua5.1-socket PATHS ${KEZ_LUA51_LIBDIR} REQUIRED)
find_library(LUA51_MIME NAMES lua5.1-mime PATHS ${KEZ_LUA51_LIBDIR} REQUIRED)
# FreeType: glyph metrics of the interface's dynamic fonts.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
