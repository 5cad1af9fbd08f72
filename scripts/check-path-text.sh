#!/usr/bin/env bash
# Finds each place where the program's own code turns text into a file-system path, or a path
# into text, without the platform's helpers (the rules are in scripts/path-text.query). Prints
# one line per place and fails when there is any. Needs clang-query (Debian: clang-tools).
#   check-path-text.sh BUILD_DIR SOURCE_DIR   every source of the build's compile_commands.json
#                                             under SOURCE_DIR/src, but for the helpers' own
#                                             Paths* and the one-platform X_win / X_posix files
#   check-path-text.sh --expect FILE [ARG...] the check itself: FILE is compiled with ARG... and
#                                             must give exactly the places that its lines mark
#                                             with "// finds: <what>"
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v clang-query >/dev/null || { echo "clang-query is missing (scripts/install-deps.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# query SCOPE_REGEX CLANG_QUERY_ARGS...: the places, as "file:line: what", sorted and unique.
query() {
  local q out
  q=$(mktemp -p "$work") out=$(mktemp -p "$work")
  local rules
  rules=$(<"$here/path-text.query")
  printf '%s\n' "${rules//@SCOPE@/$1}" >"$q"
  shift
  if ! clang-query --extra-arg=-Wno-unknown-warning-option -f "$q" "$@" >"$out" 2>&1; then
    cat "$out" >&2
    echo "clang-query failed" >&2
    exit 2
  fi
  # A part that does not parse would be a part left unchecked.
  if grep -A2 ": error:" "$out" >&2; then
    echo "the sources did not parse" >&2
    exit 2
  fi
  sed -n 's/^\(.*\):\([0-9]*\):[0-9]*: note: "\(.*\)" binds here$/\1:\2: \3/p' "$out" | sort -u
}

if [[ "${1:-}" == "--expect" ]]; then
  file=$(realpath "$2")
  shift 2
  query "^$file\$" "$file" -- "$@" | sed "s|^$file:||" >"$work/found"
  grep -n "// finds: " "$file" | sed 's|^\([0-9]*\):.*// finds: \(.*\)$|\1: \2|' | sort -u >"$work/expected"
  if ! diff -u "$work/expected" "$work/found"; then
    echo "the check does not find what $file marks (- marked, + found)" >&2
    exit 1
  fi
  echo "finds all $(wc -l <"$work/expected") marked places"
  exit 0
fi

build=$(realpath "$1")
src=$(realpath "$2")
# ours FILE...: those of the files that the check covers.
ours() { grep -F "$src/src/" | grep -vE '/src/platform/(Paths[^/]*|[^/]*_(win|posix)\.[a-z]+)(:|$)'; }
mapfile -t files < <(grep -o '"file": "[^"]*"' "$build/compile_commands.json" | sed 's/^"file": "\(.*\)"$/\1/' |
  ours | sort -u)
[[ ${#files[@]} -gt 0 ]] || { echo "no sources of $src/src in $build/compile_commands.json" >&2; exit 2; }
# One clang-query per few files keeps the run short on several cores.
export -f query
export here work
printf '%s\n' "${files[@]}" | xargs -P 4 -n 6 bash -c 'set -euo pipefail; query "/src/(lib/|platform/)?[^/]+\$" -p "'"$build"'" "$@"' _ >"$work/all" ||
  exit 2
ours <"$work/all" | sort -u >"$work/found" || true
if [[ -s "$work/found" ]]; then
  sed "s|^$src/||" "$work/found"
  echo "Text and paths meet here without platform::utf8_path / platform::path_utf8." >&2
  exit 1
fi
echo "${#files[@]} sources: text becomes a path only through the platform's helpers"
