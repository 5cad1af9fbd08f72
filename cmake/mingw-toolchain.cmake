# Cross-build for 64-bit Windows with Debian's MinGW-w64, posix thread model (std::thread needs it).
# The static libraries come from scripts/build-windows-deps.sh: pass its prefix as
# -DWINDEPS_PREFIX=/path (or the environment variable WINDEPS_PREFIX).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR /usr/bin/x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT WINDEPS_PREFIX)
  if(DEFINED ENV{WINDEPS_PREFIX})
    set(WINDEPS_PREFIX "$ENV{WINDEPS_PREFIX}")
  else()
    message(FATAL_ERROR "WINDEPS_PREFIX: the prefix of scripts/build-windows-deps.sh is needed")
  endif()
endif()
set(WINDEPS_PREFIX "${WINDEPS_PREFIX}" CACHE PATH "Prefix of the cross-built static libraries")
# try_compile() projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WINDEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${WINDEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Nothing is run through Wine while configuring: the libraries' try_run()s are answered up front,
# and the project's tests get their own Wine wrapper.
