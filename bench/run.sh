#!/usr/bin/env bash
# Download benchmark: VelFileDL against `curl -s -o` on the same local file in the same run.
# Usage: bench/run.sh [SIZE_MIB] [RUNS]      (defaults: 1024 MiB, 3 runs of each)
# Passes when our best throughput is at least 0.8x curl's and our peak RSS stays under 32 MiB.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${1:-1024}
runs=${2:-3}
build="$root/build-bench"

# The build type is the project's default, the one that ships.
mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -G Ninja -DVELSKY_BUILD_BENCH=ON &&
       cmake --build "$build" --target download_bench; } >"$build/bench-build.log" 2>&1; then
  echo "build failed; see $build/bench-build.log" >&2
  exit 1
fi
bench="$build/bench/download_bench"

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/source.bin"
coproc SERVER { exec "$bench" serve "$work/source.bin"; }
server_pid=$SERVER_PID
read -r url <&"${SERVER[0]}"

# Prints "seconds max_rss_kib" of one command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

best_curl=999999 best_ours=999999 rss_curl=0 rss_ours=0
for ((i = 1; i <= runs; i++)); do
  read -r t m < <(measure curl -s -o "$work/curl.bin" "$url")
  cmp -s "$work/source.bin" "$work/curl.bin" || { echo "curl: file differs" >&2; exit 1; }
  rm -f "$work/curl.bin"
  best_curl=$(awk -v a="$best_curl" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  if ((m > rss_curl)); then rss_curl=$m; fi

  read -r t m < <(cd "$work" && measure "$bench" fetch "$url" "$work/ours.bin")
  cmp -s "$work/source.bin" "$work/ours.bin" || { echo "velskyutil: file differs" >&2; exit 1; }
  rm -f "$work/ours.bin"
  best_ours=$(awk -v a="$best_ours" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  if ((m > rss_ours)); then rss_ours=$m; fi
done

awk -v size="$size_mib" -v c="$best_curl" -v o="$best_ours" -v rc="$rss_curl" -v ro="$rss_ours" \
    -v runs="$runs" 'BEGIN {
  tc = size / c; to = size / o; ratio = to / tc
  printf "file: %d MiB from 127.0.0.1, best of %d runs each\n", size, runs
  printf "%-12s %10s %12s %14s\n", "client", "seconds", "MiB/s", "peak RSS MiB"
  printf "%-12s %10.2f %12.1f %14.1f\n", "curl -s -o", c, tc, rc / 1024
  printf "%-12s %10.2f %12.1f %14.1f\n", "VelFileDL", o, to, ro / 1024
  printf "throughput ratio: %.2f (target >= 0.80); peak RSS target < 32 MiB\n", ratio
  exit !(ratio >= 0.8 && ro < 32 * 1024)
}'
