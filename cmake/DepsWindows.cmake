# The Windows build's libraries: static archives from scripts/build-windows-deps.sh in
# WINDEPS_PREFIX (see cmake/mingw-toolchain.cmake), linked into one self-contained executable.
if(NOT WINDEPS_PREFIX)
  message(FATAL_ERROR "WINDEPS_PREFIX is not set: configure with cmake/mingw-toolchain.cmake")
endif()

find_package(fmt REQUIRED CONFIG)
find_package(spdlog REQUIRED CONFIG)

# In link order: every library before the ones it uses.
set(_velsky_win_libs curl archive pcre2-8 utf8proc yaml expat lzma bz2 z)
set(_velsky_win_paths)
foreach(lib IN LISTS _velsky_win_libs)
  find_library(VELSKY_WIN_${lib} NAMES lib${lib}.a PATHS ${WINDEPS_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
  list(APPEND _velsky_win_paths ${VELSKY_WIN_${lib}})
endforeach()

target_include_directories(velsky_deps SYSTEM INTERFACE ${WINDEPS_PREFIX}/include)
# The libraries' headers assume DLLs unless told otherwise.
target_compile_definitions(velsky_deps INTERFACE
  CURL_STATICLIB LIBARCHIVE_STATIC LZMA_API_STATIC PCRE2_STATIC UTF8PROC_STATIC
  YAML_DECLARE_STATIC XML_STATIC WIN32_LEAN_AND_MEAN NOMINMAX)
# Windows' own libraries: sockets and certificate stores (curl's Schannel), CNG and CryptoAPI
# (curl, libarchive's zip encryption).
target_link_libraries(velsky_deps INTERFACE
  spdlog::spdlog fmt::fmt ${_velsky_win_paths} ws2_32 crypt32 bcrypt advapi32 Threads::Threads)
# No DLL beyond the system's: libstdc++, libgcc and winpthreads go into the executable.
target_link_options(velsky_deps INTERFACE -static)
