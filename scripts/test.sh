#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suite, the Linux suite again built with
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests built with
# ThreadSanitizer, then the Windows suite (velskyutil.exe cross-built with MinGW-w64; its unit
# tests and the end-to-end tests run under Wine). All run; the script fails when any fails, and a
# sanitizer report fails its test. VELSKY_WINDOWS=0 leaves the Windows suite out,
# VELSKY_SANITIZERS=0 the sanitizer suites.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
windows=${VELSKY_WINDOWS:-1}
if [[ "$windows" == 1 ]]; then scripts/install-deps.sh --windows; else scripts/install-deps.sh; fi
BUILD=${BUILD:-build}
BUILD_WIN=${BUILD_WIN:-build-windows}
BUILD_ASAN=${BUILD_ASAN:-build-asan}
BUILD_TSAN=${BUILD_TSAN:-build-tsan}
sanitizers=${VELSKY_SANITIZERS:-1}
# Parallel jobs: one per core, but no more than the memory holds (a MinGW compile of the test
# support takes about 1.5 GiB); JOBS overrides.
default_jobs() {
  local cores mem_kib by_mem
  cores=$(nproc)
  mem_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$(( mem_kib / (1536 * 1024) ))
  (( by_mem < 1 )) && by_mem=1
  echo $(( cores < by_mem ? cores : by_mem ))
}
jobs=${JOBS:-$(default_jobs)}
failed=()

suite() {  # suite NAME COMMAND...: runs a suite and remembers a failure
  echo "== $1"
  if "${@:2}"; then echo "== $1: passed"; else failed+=("$1"); echo "== $1: FAILED"; fi
}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel "$jobs"
suite "Linux" ctest --test-dir "$BUILD" --output-on-failure --parallel "$jobs" --timeout 300

if [[ "$sanitizers" == 1 ]]; then
  cmake -S . -B "$BUILD_ASAN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELSKY_SANITIZE=address,undefined >/dev/null
  cmake --build "$BUILD_ASAN" --parallel "$jobs"
  # The source check (label lint) reads no code at run time: the plain build runs it.
  suite "Linux (AddressSanitizer, UndefinedBehaviorSanitizer)" \
    env ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$BUILD_ASAN" -LE lint --output-on-failure --parallel "$jobs" --timeout 300
  # The tests whose code runs on more than one thread: downloader, logger, decoder, member count,
  # command runner, progress display.
  threaded='^(DownloadTest|ThreadWithResult|LoggerTest|TerminalLogSink|Decoder[A-Za-z]*|SevenZipCount[A-Za-z]*|ExtractTest|Archive[A-Za-z]*|VelConsole[A-Za-z]*Test|Process|Commands/LeftBehind|Progress)\.'
  cmake -S . -B "$BUILD_TSAN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELSKY_SANITIZE=thread >/dev/null
  cmake --build "$BUILD_TSAN" --parallel "$jobs" --target unit_tests
  suite "Threaded tests (ThreadSanitizer)" \
    env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
    ctest --test-dir "$BUILD_TSAN" -R "$threaded" --output-on-failure --parallel "$jobs" \
    --timeout 300
fi

if [[ "$windows" == 1 ]]; then
  prefix=$(scripts/build-windows-deps.sh)
  cmake -S . -B "$BUILD_WIN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-toolchain.cmake -DWINDEPS_PREFIX="$prefix" >/dev/null
  cmake --build "$BUILD_WIN" --parallel "$jobs"
  wine_run=$(realpath "$BUILD_WIN/wine-run")
  "$wine_run" --boot
  suite "Windows unit tests (Wine)" \
    ctest --test-dir "$BUILD_WIN" --output-on-failure --parallel "$jobs" --timeout 300
  # The Linux end-to-end tests, driving the Windows program.
  suite "Windows end-to-end tests (Wine)" \
    env VELSKY_PROGRAM="$(realpath "$BUILD_WIN/velskyutil.exe")" VELSKY_PROGRAM_WRAPPER="$wine_run" \
    WINEPREFIX="$("$wine_run" --prefix)" \
    ctest --test-dir "$BUILD" -L e2e --output-on-failure --parallel "$jobs" --timeout 300
  if ! timeout 120 "$wine_run" --wait; then
    echo "Wine did not end; ending it" >&2
    "$wine_run" --kill || true
  fi
fi

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "All test suites passed."
