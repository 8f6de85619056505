#!/usr/bin/env bash
# Static checks, failing on any finding:
#   clang-tidy (.clang-tidy) over the library, the programs and the fuzz targets,
#     with the compile database of the asan preset (configured here if missing);
#   clang-format --dry-run (.clang-format) over every C++ source and header.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build/asan/compile_commands.json ]; then
  cmake --preset asan >/dev/null
fi

dirs=()
for d in src tests fuzz bench; do
  [ -d "$d" ] && dirs+=("$d")
done
# The Windows sources are not in the (Linux) compile database: the windows
# preset's warnings-as-errors build checks them.
mapfile -t tidy_files < <(find src fuzz -name '*.cpp' ! -name '*_windows.cpp' | sort)
mapfile -t format_files < <(find "${dirs[@]}" -name '*.cpp' -o -name '*.h' | sort)

# One clang-tidy a file, as many at once as the machine has cores.
echo "clang-tidy: ${#tidy_files[@]} files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${tidy_files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy -p build/asan --quiet >"$log" 2>&1; then
  grep -v -E '^[0-9]+ warnings? generated\.$' "$log" >&2
  echo "lint: clang-tidy found the above" >&2
  exit 1
fi

echo "clang-format: ${#format_files[@]} files"
clang-format --dry-run --Werror "${format_files[@]}"
echo "lint: clean"
