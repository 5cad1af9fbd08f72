#!/usr/bin/env bash
# Extraction benchmark: VelFileDL::extract_file against `bsdtar -xf` on the same archives in the
# same run, for a generated toolchain-like bundle in each kind.
# Usage: bench/bench_extract.sh [RUNS]     (default 3; the best run of each counts)
# Environment: BENCH_DIR keeps the bundle and its archives between runs (default
# ${XDG_CACHE_HOME:-~/.cache}/velsky-bench-extract); FILES and MEGABYTES size the bundle;
# ARCHIVES names the archives to time (default: all five).
# Passes when every kind takes at most 1.1x bsdtar's time (0.6x for the multi-block tar.xz) and
# every run of ours peaks under 64 MiB.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
files=${FILES:-20000}
megabytes=${MEGABYTES:-300}
data=${BENCH_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velsky-bench-extract}/${files}f-${megabytes}mb
build="$root/build-bench"

mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -G Ninja -DVELSKY_BUILD_BENCH=ON &&
       cmake --build "$build" --target bench_extract; } >"$build/bench-extract-build.log" 2>&1; then
  echo "build failed; see $build/bench-extract-build.log" >&2
  exit 1
fi
bench="$build/bench/bench_extract"

# The bundle and its archives, made once.
mkdir -p "$data"
if [[ ! -e "$data/.complete" ]]; then
  echo "making the bundle and its archives in $data (a few minutes, once)" >&2
  rm -rf "$data/tree" && mkdir -p "$data/tree"
  python3 "$root/bench/bench_extract_bundle.py" "$data/tree" --files "$files" --megabytes "$megabytes"
  (cd "$data/tree" && zip -qry "$data/bundle.zip" zephyr-sdk-bench)
  tar -C "$data/tree" -cf - zephyr-sdk-bench | bzip2 -9 >"$data/bundle.tar.bz2"
  tar -C "$data/tree" -cf - zephyr-sdk-bench | xz -6 -T1 >"$data/bundle.tar.xz"
  tar -C "$data/tree" -cf - zephyr-sdk-bench | xz -6 -T0 >"$data/bundle-mt.tar.xz"
  (cd "$data/tree" && 7z a -bd -snl "$data/bundle.7z" zephyr-sdk-bench >/dev/null)
  rm -rf "$data/tree"
  touch "$data/.complete"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velsky-bench-extract.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints "seconds max_rss_kib" of one command run in $work.
measure() {
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err") ||
    { cat "$work/err" >&2; echo "failed: $*" >&2; exit 1; }
  cat "$work/time"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }

printf "%-18s %8s %10s %10s %8s %8s %8s\n" archive files "bsdtar s" "ours s" ratio goal "RSS MiB"
status=0
for archive in ${ARCHIVES:-bundle.zip bundle.tar.bz2 bundle.tar.xz bundle-mt.tar.xz bundle.7z}; do
  goal=1.1
  [[ $archive == bundle-mt.tar.xz ]] && goal=0.6
  best_ref=999999 best_ours=999999 rss=0 count=0
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$work/ref" "$work/ours" && mkdir -p "$work/ref"
    read -r t m < <(measure bsdtar -xf "$data/$archive" -C "$work/ref")
    best_ref=$(min "$best_ref" "$t")
    read -r t m < <(measure "$bench" "$data/$archive" "$work/ours")
    best_ours=$(min "$best_ours" "$t")
    ((m > rss)) && rss=$m
    if ! diff -r --no-dereference -q "$work/ref" "$work/ours" >/dev/null; then
      echo "$archive: our tree differs from bsdtar's" >&2
      exit 1
    fi
  done
  count=$(find "$work/ours" -mindepth 1 | wc -l)
  ratio=$(awk -v o="$best_ours" -v r="$best_ref" 'BEGIN { printf "%.2f", o / r }')
  printf "%-18s %8d %10.2f %10.2f %8s %8s %8.1f\n" "$archive" "$count" "$best_ref" "$best_ours" \
    "$ratio" "$goal" "$(awk -v m="$rss" 'BEGIN { print m / 1024 }')"
  if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r > g) }' || ((rss >= 64 * 1024)); then
    status=1
  fi
done
rm -rf "$work/ref" "$work/ours"
exit $status
