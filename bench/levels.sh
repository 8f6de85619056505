#!/usr/bin/env bash
# Packing: every level of lzpt (the fast levels --fast=3 and --fast=2, then
# 1 to 9) beside lz4 -1/-9, zstd -1/-3 and gzip -1/-6, in time and size, on
# the corpora of compare.sh (text: a tar of /usr/include; binary: the shared
# libraries of /usr/lib/x86_64-linux-gnu; each cut or repeated to
# LZPT_BENCH_MIB MiB), and each level's distance from the smallest encoding
# the format allows (lzpt_limit, blocks alone).
#
# The commands of a corpus run in interleaved rounds (bench/interleaved.py:
# a new order each round, two warm-up rounds, each run into a new file),
# the copy floor (cat of the corpus into a file) first, lzpt on one thread
# (-T1) as the others; every lzpt container is checked to restore through
# unlzpt. Prints each command's median wall time, its ratio to lz4 -1's and
# to the copy floor's, and the output's size.
#
# Needs: the built tools (cmake --workflow --preset default), lz4, zstd,
# gzip, python3, tar, cmp, taskset.
#
# Environment:
#   LZPT_BUILD_DIR  where unlzpt, lzpt and bench/lzpt_limit are (default: build/default)
#   LZPT_BENCH_DIR  directory for the work files (default: $TMPDIR or /tmp)
#   LZPT_BENCH_MIB  corpus size in MiB (default: 64)
#   LZPT_BENCH_RUNS timed rounds (default: 5)
#   LZPT_BENCH_CPUS processors to run on, as taskset -c takes them (e.g. 4;
#                   default: those this script may run on)
#   LZPT_BENCH_BASE a build directory of another version: its lzpt -1 and
#                   lzpt -9 run in the same rounds, as lzpt-1-base and lzpt-9-base
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LZPT_BUILD_DIR:-$root/build/default}"
lzpt="$build/lzpt"
unlzpt="$build/unlzpt"
limit="$build/bench/lzpt_limit"
mib="${LZPT_BENCH_MIB:-64}"
runs="${LZPT_BENCH_RUNS:-5}"
size=$((mib * 1048576))
base="${LZPT_BENCH_BASE:-}"
cpus="${LZPT_BENCH_CPUS:-$(taskset -pc $$ | sed 's/.*: //')}"

for tool in "$lzpt" "$unlzpt" "$limit" ${base:+"$base/lzpt"}; do
  [ -x "$tool" ] || { echo "levels.sh: $tool not found; build first (cmake --workflow --preset default)" >&2; exit 1; }
done
for tool in lz4 zstd gzip python3 tar cmp taskset; do
  command -v "$tool" >/dev/null || { echo "levels.sh: $tool not found" >&2; exit 1; }
done

work="$(mktemp -d "${LZPT_BENCH_DIR:-${TMPDIR:-/tmp}}/lzpt-levels.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

. "$root/bench/corpora.sh"

for corpus in text binary; do
  taskset -c "$cpus" "$limit" "$corpus" 2
  # name=command (lzpt-fast3 is --fast=3), OUT the output (a file of the
  # command's own, new each run).
  commands=("copy=cat $corpus > OUT")
  for level in 3 2; do
    commands+=("lzpt-fast$level=$lzpt -q -f -T1 --fast=$level $corpus -o OUT")
  done
  for level in 1 2 3 4 5 6 7 8 9; do
    commands+=("lzpt-$level=$lzpt -q -f -T1 -$level $corpus -o OUT")
  done
  if [ -n "$base" ]; then
    commands+=("lzpt-1-base=$base/lzpt -q -f -T1 -1 $corpus -o OUT" "lzpt-9-base=$base/lzpt -q -f -T1 -9 $corpus -o OUT")
  fi
  commands+=("lz4-1=lz4 -q -f -1 $corpus OUT" "lz4-9=lz4 -q -f -9 $corpus OUT"
    "zstd-1=zstd -q -f -1 $corpus -o OUT" "zstd-3=zstd -q -f -3 $corpus -o OUT"
    "gzip-1=gzip -c -1 $corpus > OUT" "gzip-6=gzip -c -6 $corpus > OUT")
  LZPT_BENCH_DIR="$work" python3 "$root/bench/interleaved.py" "$runs" "$cpus" "${commands[@]}" > "$corpus.times"
  for entry in "${commands[@]}"; do
    name="${entry%%=*}"
    case "$name" in
      lzpt*)
        "$unlzpt" "interleaved_$name" "$corpus.out" > /dev/null
        cmp -n "$size" "$corpus" "$corpus.out" || { echo "levels.sh: $name does not restore $corpus" >&2; exit 1; }
        ;;
    esac
  done
  lz4_median="$(awk '$1 == "lz4-1" { print $3 }' "$corpus.times")"
  copy_median="$(awk '$1 == "copy" { print $3 }' "$corpus.times")"
  printf '%-7s %-14s %12s %7s %10s %8s %8s %8s\n' corpus command size ratio "median ms" "MB/s" "/lz4 -1" "/copy"
  while read -r name _ median _; do
    out="interleaved_$name"
    awk -v corpus="$corpus" -v name="$name" -v packed="$(stat -c %s "$out")" -v size="$size" -v median="$median" \
      -v lz4="$lz4_median" -v copy="$copy_median" \
      'BEGIN { printf "%-7s %-14s %12d %7.4f %10.1f %8.0f %8.3f %8.2f\n", corpus, name, packed, packed / size,
               median, size / median / 1e3, median / lz4, median / copy }'
  done < "$corpus.times"
done
