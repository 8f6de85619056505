#!/usr/bin/env bash
# Static checks, failing on any finding:
#   clang-tidy (.clang-tidy; bench/.clang-tidy) over the library, the programs,
#     the fuzz targets, the tests, the benchmark and the examples, with the
#     compile database of the asan preset with the benchmark on (configured
#     here, in build/lint: nothing is built);
#   clang-format --dry-run (.clang-format) over every C and C++ source and
#     header, lzpt.h and the examples among them.
set -euo pipefail
cd "$(dirname "$0")/.."

# The asan preset leaves the benchmark out of its build; its compile commands
# are needed here, so a database of its own.
cmake --preset asan -B build/lint -DLZPT_BUILD_BENCH=ON >/dev/null
db=build/lint/compile_commands.json

dirs=()
for d in src tests fuzz bench include examples; do
  [ -d "$d" ] && dirs+=("$d")
done
# The Windows sources are not in the (Linux) compile database: the windows
# preset's warnings-as-errors build checks them. Of the tests, two more are
# built by that preset alone: console_interrupt.cpp (windows.h) and
# crash_probe.cpp (a test of the emulator).
windows_only=(-name '*_windows.cpp' -o -path tests/console_interrupt.cpp -o -path tests/crash_probe.cpp)
mapfile -t sources < <(find src fuzz tests bench examples \( -name '*.cpp' -o -name '*.c' \) ! \( "${windows_only[@]}" \) | sort)
mapfile -t format_files < <(find "${dirs[@]}" \( -name '*.cpp' -o -name '*.c' -o -name '*.h' \) | sort)

# Sources no target of this build compiles, with the flags of the builds that
# do: the examples' own project (examples/CMakeLists.txt) and the subproject
# test's (tests/subproject/CMakeLists.txt).
declare -A own_flags=(
  [examples/roundtrip.cpp]="-std=c++11 -Iinclude"
  [tests/subproject/app.c]="-std=c99 -Iinclude"
)
tidy_files=()
other_files=()
for f in "${sources[@]}"; do
  if grep -q -F "\"file\": \"$PWD/$f\"" "$db"; then
    tidy_files+=("$f")
  elif [ -n "${own_flags[$f]:-}" ]; then
    other_files+=("$f")
  else
    echo "lint: $f is in no compile command: build it, or give its flags in tools/lint.sh" >&2
    exit 1
  fi
done

# One clang-tidy a file, as many at once as the machine has cores (nproc: the
# affinity mask, so taskset limits it).
echo "clang-tidy: $((${#tidy_files[@]} + ${#other_files[@]})) files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
printf '%s\0' "${tidy_files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p build/lint --quiet >"$log" 2>&1 || failed=1
for f in "${other_files[@]}"; do
  # shellcheck disable=SC2086 # the flags are words
  clang-tidy --quiet "$f" -- ${own_flags[$f]} >>"$log" 2>&1 || failed=1
done
if [ "$failed" -ne 0 ]; then
  grep -v -E '^[0-9]+ warnings? generated\.$' "$log" >&2
  echo "lint: clang-tidy found the above" >&2
  exit 1
fi

echo "clang-format: ${#format_files[@]} files"
clang-format --dry-run --Werror "${format_files[@]}"
echo "lint: clean"
