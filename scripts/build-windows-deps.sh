#!/usr/bin/env bash
# Cross-builds, static, every library that the Windows build of velskyutil and its tests link, from
# Debian's own source packages, with MinGW-w64 (posix threads).
#
#   usage: scripts/build-windows-deps.sh [PREFIX]
#
# Without PREFIX the libraries go to ${XDG_CACHE_HOME:-~/.cache}/velsky-windeps/<hash>, where the
# hash covers this script and the toolchain file: a second run reuses a finished prefix at once.
# The prefix is printed on standard output (the only line there); progress goes to standard error.
# Environment: J (parallel jobs, default: all cores).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOOLCHAIN=$(realpath "$HERE/../cmake/mingw-toolchain.cmake")
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/velsky-windeps
HASH=$(cat "${BASH_SOURCE[0]}" "$TOOLCHAIN" | sha256sum | cut -c1-16)
P=$(realpath -m "${1:-$CACHE/$HASH}")
J=${J:-$(nproc)}

if [[ -e "$P/.complete" ]]; then
  echo "$P"
  exit 0
fi

mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9  # another run on this machine may be building the same prefix
if [[ -e "$P/.complete" ]]; then
  echo "$P"
  exit 0
fi

S=$CACHE/src                  # unpacked sources, shared by every prefix
B=$(mktemp -d "$CACHE/build.XXXXXX")
LOG=$B/logs
mkdir -p "$S" "$LOG" "$P/include" "$P/lib" "$P/.stamps"
trap 'rm -rf "$B"' EXIT

TRIPLE=x86_64-w64-mingw32
CC=$TRIPLE-gcc-posix AR=$TRIPLE-gcc-ar-posix RANLIB=$TRIPLE-gcc-ranlib-posix
CM=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DWINDEPS_PREFIX="$P" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$P" -DCMAKE_PREFIX_PATH="$P" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF)

# Debian source package : the folder it unpacks to (the upstream version these flags were tried with).
SOURCES=(zlib:zlib-1.2.13.dfsg bzip2:bzip2-1.0.8 xz-utils:xz-utils-5.4.1 libarchive:libarchive-3.6.2
  curl:curl-7.88.1 expat:expat-2.5.0 libyaml:libyaml-0.2.5 pcre2:pcre2-10.42 utf8proc:utf8proc-2.8.0
  fmtlib:fmtlib-9.1.0+ds1 spdlog:spdlog-1.10.0+ds cpp-httplib:cpp-httplib-0.11.4+ds)
GTEST_SRC=/usr/src/googletest  # the binary package `googletest` ships its sources

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
SRCLIST=/etc/apt/sources.list.d/velsky-windeps-src
drop_src() {
  if [[ -e "$SRCLIST.sources" || -e "$SRCLIST.list" ]]; then
    $sudo rm -f "$SRCLIST.sources" "$SRCLIST.list"
    $sudo apt-get update -qq || true
  fi
}

# A deb-src twin of the configured archive, only while the sources are fetched.
add_src() {
  apt-cache showsrc zlib 2>/dev/null | grep -q '^Version' && return 0
  if [[ -e /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee "$SRCLIST.sources" >/dev/null
  fi
  if [[ -e /etc/apt/sources.list ]]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee "$SRCLIST.list" >/dev/null
  fi
  trap 'drop_src; rm -rf "$B"' EXIT
  $sudo apt-get update -qq
}

# Newest version first: the mirror's security pool may lack the newest .dsc (404).
fetch_one() {
  local pkg=$1 dir=$2 v
  for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/{print $2}' | sort -urV); do
    if (cd "$S" && apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1); then
      (cd "$S" && dpkg-source -x --no-check "${pkg}_${v#*:}.dsc" "$dir" >/dev/null)
      echo "source: $pkg $v" >&2
      return 0
    fi
  done
  echo "cannot fetch the source of $pkg" >&2
  return 1
}

fetch_sources() {
  local missing=() e
  for e in "${SOURCES[@]}"; do [[ -d "$S/${e#*:}" ]] || missing+=("$e"); done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  add_src
  for e in "${missing[@]}"; do fetch_one "${e%%:*}" "${e#*:}"; done
  drop_src
  trap 'rm -rf "$B"' EXIT
}

# One step: logged, timed, stamped in the prefix so that an interrupted build resumes.
run() {
  local step=$1 t0=$SECONDS rc
  [[ -e "$P/.stamps/$step" ]] && return 0
  # Not inside `if`: there bash would ignore errexit within the step.
  set +e
  (set -e; "b_$step") >"$LOG/$step.log" 2>&1
  rc=$?
  set -e
  if [[ $rc -ne 0 ]]; then
    echo "FAILED: $step (status $rc)" >&2
    tail -40 "$LOG/$step.log" >&2
    exit 1
  fi
  echo "built $step in $((SECONDS - t0)) s" >&2
  touch "$P/.stamps/$step"
}
cmk() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$B/$name" "${CM[@]}" "$@"
}
build() { cmake --build "$B/$1" --parallel "$J" "${@:2}"; }

b_zlib() {  # zlib's CMake always builds the DLL as well: only the static target, installed by hand
  cmk zlib "$S/zlib-1.2.13.dfsg"
  build zlib --target zlibstatic
  cp "$B/zlib/libzlibstatic.a" "$P/lib/libz.a"
  cp "$S/zlib-1.2.13.dfsg/zlib.h" "$B/zlib/zconf.h" "$P/include/"
}
b_bzip2() {  # a plain Makefile; only the library (the tools' rules are POSIX-only)
  cp -r "$S/bzip2-1.0.8" "$B/bzip2"
  make -C "$B/bzip2" -j"$J" CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" libbz2.a
  cp "$B/bzip2/libbz2.a" "$P/lib/"
  cp "$B/bzip2/bzlib.h" "$P/include/"
}
b_xz() {  # liblzma only
  cmk xz "$S/xz-utils-5.4.1" -DENABLE_NLS=OFF
  build xz --target liblzma
  cmake --install "$B/xz" --component liblzma_Development
}
b_libarchive() {
  # Its one try_run() (is zlib built with ZLIB_WINAPI?) is answered up front, so Wine never starts.
  # ENABLE_CNG probes "Bcrypt.h"; MinGW ships bcrypt.h and Linux names are case-sensitive, so CNG
  # (WinZip AES, HMAC) would be silently off: a one-line shim on the include path mends the probe.
  mkdir -p "$B/shim"
  echo '#include <bcrypt.h>' >"$B/shim/Bcrypt.h"
  cmk libarchive "$S/libarchive-3.6.2" -DCMAKE_C_FLAGS="-I$B/shim" \
    -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= \
    -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_ZSTD=OFF -DENABLE_LZO=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_ICONV=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_CNG=ON \
    -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON \
    -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include" \
    -DBZIP2_LIBRARIES="$P/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$P/include" \
    -DLIBLZMA_LIBRARY="$P/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$P/include"
  grep -q '^#define HAVE_BCRYPT_H 1' "$B/libarchive/config.h"
  build libarchive --target archive_static
  cp "$B/libarchive/libarchive/libarchive_static.a" "$P/lib/libarchive.a"
  cp "$S/libarchive-3.6.2/libarchive/archive.h" "$S/libarchive-3.6.2/libarchive/archive_entry.h" "$P/include/"
}
b_curl() {  # libcurl only; Schannel (Windows' own certificate store), zlib, Windows IDN
  cmk curl "$S/curl-7.88.1" -DBUILD_CURL_EXE=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON -DCURL_ZLIB=ON \
    -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include"
  build curl --target install
}
b_expat() {
  cmk expat "$S/expat-2.5.0/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
  # Debian's security backport tests `#if XML_DTD == 1` (the autotools value); CMake's header has a
  # bare `#define XML_DTD`, which does not compile there. Give both macros the autotools value.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' \
    "$B/expat/expat_config.h"
  build expat --target install
}
b_libyaml() {
  cmk libyaml "$S/libyaml-0.2.5" -DINSTALL_CMAKE_DIR=lib/cmake/yaml
  build libyaml --target install
}
b_pcre2() {  # 8-bit, Unicode, JIT
  cmk pcre2 "$S/pcre2-10.42" -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
    -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SHOW_REPORT=OFF
  build pcre2 --target install
  rm -rf "$P/man" "$P/share/doc/pcre2"
}
b_utf8proc() {
  cmk utf8proc "$S/utf8proc-2.8.0" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
  build utf8proc --target install
}
b_fmt() {
  cmk fmt "$S/fmtlib-9.1.0+ds1" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
  build fmt --target install
}
b_spdlog() {  # the compiled library, on the fmt above
  cmk spdlog "$S/spdlog-1.10.0+ds" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_SHARED=OFF \
    -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_INSTALL=ON \
    -Dfmt_DIR="$P/lib/cmake/fmt"
  build spdlog --target install
}
b_gtest() {  # gtest and gmock; on MinGW googletest uses Win32 threads whatever the option says
  cmk gtest "$GTEST_SRC" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  build gtest --target install
}
b_httplib() {  # the tests' HTTP server: header-only in its upstream form
  cp "$S/cpp-httplib-0.11.4+ds/httplib.h" "$P/include/"
}

# The build is bound by configure checks, so independent steps run side by side; the second wave
# needs zlib, bzip2, liblzma and fmt from the first.
wave() {
  local pids=() s rc=0
  for s in "$@"; do
    run "$s" &
    pids+=($!)
  done
  for s in "${pids[@]}"; do wait "$s" || rc=1; done
  return $rc
}
t0=$SECONDS
fetch_sources
wave zlib bzip2 xz fmt expat libyaml pcre2 utf8proc gtest httplib
wave libarchive curl spdlog
touch "$P/.complete"
echo "Windows libraries ready in $((SECONDS - t0)) s: $P" >&2
echo "$P"
