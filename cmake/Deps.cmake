# The libraries behind platform/, gathered into one interface target: velsky::deps.
add_library(velsky_deps INTERFACE)
add_library(velsky::deps ALIAS velsky_deps)

find_package(Threads REQUIRED)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/DepsWindows.cmake)
else()
  find_package(PkgConfig REQUIRED)
  find_package(fmt REQUIRED)
  find_package(spdlog REQUIRED)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
  find_package(BZip2 REQUIRED)
  pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
  pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
  pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
  target_link_libraries(velsky_deps INTERFACE
    spdlog::spdlog fmt::fmt PkgConfig::CURL PkgConfig::ARCHIVE PkgConfig::LZMA BZip2::BZip2 PkgConfig::YAML
    PkgConfig::EXPAT PkgConfig::PCRE2 PkgConfig::UTF8PROC Threads::Threads)
endif()
target_compile_definitions(velsky_deps INTERFACE PCRE2_CODE_UNIT_WIDTH=8)
