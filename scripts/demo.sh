#!/usr/bin/env bash
# The README's main job: builds velskyutil and runs it against a local server that offers two
# toolchain versions, installing one of them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target velskyutil velsky_serve

demo=$(mktemp -d /tmp/velsky-demo.XXXXXX)
server_pid=
cleanup() { [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

# What the server publishes: the information file and one archive per version.
mkdir -p "$demo/www/windows" "$demo/src"
for v in 1.2.0 1.3.0; do
  mkdir -p "$demo/src/$v/bin"
  printf '@echo off\necho west %s\n' "$v" >"$demo/src/$v/bin/west.cmd"
  tar -C "$demo/src" -cJf "$demo/www/windows/velsky_toolchain_$v.tar.xz" "$v"
done
cat >"$demo/www/windows/info.yml" <<YAML
tool_ver:
  - Windows: '1.0.0.0.0'
toolchain_ver:
  - '1.2.0': 'first release'
  - '1.3.0': 'second release'
YAML
"$BUILD/tests/velsky_serve" "$demo/www" "$demo/port" &
server_pid=$!
for _ in $(seq 50); do [[ -s "$demo/port" ]] && break; sleep 0.1; done
port=$(cat "$demo/port")

# The program in a folder of its own, configured for the demo folders and the local server.
mkdir -p "$demo/program/conf"
cp "$BUILD/velskyutil" "$demo/program/"
cat >"$demo/program/conf/env_conf.yml" <<YAML
DOWNLOAD_PATH: '$demo/download'
TOOLCHAIN_PATH: '$demo/toolchain'
ENV_PATH_LIST:
  - PLATFORM: 'Windows'
    GIT_EXEC_PATH: '$demo/toolchain/{toolchain_ver}/git'
    GIT_TEMPLATE_DIR: '$demo/toolchain/{toolchain_ver}/git/templates'
    PATH: '$demo/toolchain/{toolchain_ver}/bin'
    PYTHONHOME: '$demo/toolchain/{toolchain_ver}/python'
    PYTHONPATH: '$demo/toolchain/{toolchain_ver}/python/Lib'
    ZEPHYR_SDK_INSTALL_DIR: '$demo/toolchain/{toolchain_ver}/zephyr-sdk'
YAML
cat >"$demo/program/conf/server_setting.xml" <<XML
<ServerSetting>
  <BaseUrl>http://127.0.0.1:$port/</BaseUrl>
  <Toolchain>
    <OS name="Windows">
      <UrlPath>windows/</UrlPath>
      <InstallPath>toolchain</InstallPath>
      <ZipNameFormat>velsky_toolchain_{version}.tar.xz</ZipNameFormat>
    </OS>
  </Toolchain>
</ServerSetting>
XML

cd "$demo"
"$demo/program/velskyutil" --default_cmd \
  "show_version; toolchain_list; toolchain_install -v 1.2.0; toolchain_list; help"
echo
echo "Installed: $(ls "$demo/toolchain")  (demo folder: $demo)"
