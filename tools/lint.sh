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
# clang-tidy runs once per compile command of a file: a database with one
# command a file checks the sources that two targets build once.
mkdir -p build/lint/unique
cmake -DIN=build/lint/compile_commands.json -DOUT=build/lint/unique/compile_commands.json \
  -P tools/unique_compile_commands.cmake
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

# The GoogleTest case files (tests/*_test.cpp) get every check but the
# path-sensitive analyzer (clang-analyzer-*). In them it took three
# quarters of their time, about 440 of 590 processor-seconds (half the
# lint's), as each TEST body's assertion macros fork the paths until the
# analyzer's budget for a function runs out (17 bodies of
# library_restore_test.cpp alone, 2.6 s each); it has found nothing in them.
# Every path these bodies take runs under AddressSanitizer,
# UndefinedBehaviorSanitizer and ThreadSanitizer; those it would add are
# the ones after an assertion has failed. The analyzer still reads
# everything else: the library, the programs, the fuzz targets, the
# benchmark, the examples, and of the tests their support code
# (tests/support/), probes, shims and C check.
tidy_one() {
  case $1 in
    tests/*_test.cpp) clang-tidy -p build/lint/unique --quiet --checks=-clang-analyzer-\* "$1" ;;
    *) clang-tidy -p build/lint/unique --quiet "$1" ;;
  esac
}
export -f tidy_one

# One clang-tidy a file, as many at once as the machine has cores (nproc: the
# affinity mask, so taskset limits it), the largest files first, so that no
# long one is left running alone at the end.
echo "clang-tidy: $((${#tidy_files[@]} + ${#other_files[@]})) files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
find "${tidy_files[@]}" -printf '%s %p\n' | sort -k1,1nr -k2 | cut -d' ' -f2- | tr '\n' '\0' |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'tidy_one "$1"' tidy_one >"$log" 2>&1 || failed=1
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
