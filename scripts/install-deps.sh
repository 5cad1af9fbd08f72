#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent: quiet when all is there.
# Usage: scripts/install-deps.sh [--windows]   (--windows adds the MinGW-w64 cross compiler and Wine)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libarchive-dev liblzma-dev libbz2-dev zlib1g-dev
  libyaml-dev libexpat1-dev libspdlog-dev libfmt-dev libpcre2-dev libutf8proc-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  zip unzip p7zip-full libarchive-tools curl xz-utils bzip2 procps
  clang-tools
)
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 dpkg-dev
    googletest)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
