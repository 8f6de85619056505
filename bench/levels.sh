#!/usr/bin/env bash
# Packing: every level of lzpt beside lz4 -1/-9, zstd -1/-3 and gzip -1/-6,
# in time and size, on the corpora of compare.sh (text: a tar of
# /usr/include; binary: the shared libraries of /usr/lib/x86_64-linux-gnu;
# each cut or repeated to LZPT_BENCH_MIB MiB), and each level's distance from
# the smallest encoding the format allows (lzpt_limit, blocks alone).
#
# Every command runs in one hyperfine run per corpus (1 warm-up, then
# LZPT_BENCH_RUNS runs), lzpt on one thread (-T1) as the others; every lzpt
# container is checked to restore through unlzpt.
#
# Needs: the built tools (cmake --workflow --preset default), lz4, zstd,
# gzip, hyperfine, tar, cmp, taskset (with LZPT_BENCH_CPUS).
#
# Environment:
#   LZPT_BUILD_DIR  where unlzpt, lzpt and bench/lzpt_limit are (default: build/default)
#   LZPT_BENCH_DIR  directory for the work files (default: $TMPDIR or /tmp)
#   LZPT_BENCH_MIB  corpus size in MiB (default: 64)
#   LZPT_BENCH_RUNS timed runs per command (default: 3)
#   LZPT_BENCH_CPUS processors to run on, as taskset -c takes them (e.g. 2,3)
#   LZPT_BENCH_BASE a build directory of another version: its lzpt -9 runs in
#                   the same rounds, as lzpt-9-base
set -euo pipefail

if [ -n "${LZPT_BENCH_CPUS:-}" ] && [ -z "${LZPT_BENCH_PINNED:-}" ]; then
  LZPT_BENCH_PINNED=1 exec taskset -c "$LZPT_BENCH_CPUS" "$0" "$@"
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LZPT_BUILD_DIR:-$root/build/default}"
lzpt="$build/lzpt"
unlzpt="$build/unlzpt"
limit="$build/bench/lzpt_limit"
mib="${LZPT_BENCH_MIB:-64}"
runs="${LZPT_BENCH_RUNS:-3}"
size=$((mib * 1048576))
base="${LZPT_BENCH_BASE:-}"

for tool in "$lzpt" "$unlzpt" "$limit" ${base:+"$base/lzpt"}; do
  [ -x "$tool" ] || { echo "levels.sh: $tool not found; build first (cmake --workflow --preset default)" >&2; exit 1; }
done
for tool in lz4 zstd gzip hyperfine tar cmp; do
  command -v "$tool" >/dev/null || { echo "levels.sh: $tool not found" >&2; exit 1; }
done

work="$(mktemp -d "${LZPT_BENCH_DIR:-${TMPDIR:-/tmp}}/lzpt-levels.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

. "$root/bench/corpora.sh"

for corpus in text binary; do
  "$limit" "$corpus" 2
  commands=()
  for level in 1 2 3 4 5 6 7 8 9; do
    commands+=(--command-name "lzpt -$level" "$lzpt -q -f -T1 -$level $corpus -o $corpus.$level.lzpt")
  done
  if [ -n "$base" ]; then
    commands+=(--command-name "lzpt-9-base" "$base/lzpt -q -f -T1 -9 $corpus -o $corpus.base.lzpt")
  fi
  commands+=(--command-name "lz4 -1" "lz4 -q -f -1 $corpus $corpus.1.lz4"
    --command-name "lz4 -9" "lz4 -q -f -9 $corpus $corpus.9.lz4"
    --command-name "zstd -1" "zstd -q -f -1 $corpus -o $corpus.1.zst"
    --command-name "zstd -3" "zstd -q -f -3 $corpus -o $corpus.3.zst"
    --command-name "gzip -1" "gzip -c -1 $corpus > $corpus.1.gz"
    --command-name "gzip -6" "gzip -c -6 $corpus > $corpus.6.gz")
  hyperfine --shell bash --warmup 1 --runs "$runs" --export-csv "$corpus.csv" "${commands[@]}" >&2
  for level in 1 2 3 4 5 6 7 8 9; do
    "$unlzpt" "$corpus.$level.lzpt" "$corpus.out" > /dev/null
    cmp -n "$size" "$corpus" "$corpus.out" || { echo "levels.sh: level $level does not restore $corpus" >&2; exit 1; }
  done
  printf '%-7s %-12s %12s %7s %10s %10s\n' corpus command size ratio "mean s" "MB/s"
  while IFS=, read -r name mean _; do
    case "$name" in
      "lzpt -"*) out="$corpus.${name#lzpt -}.lzpt" ;;
      lzpt-9-base) out="$corpus.base.lzpt" ;;
      "lz4 -"*) out="$corpus.${name#lz4 -}.lz4" ;;
      "zstd -"*) out="$corpus.${name#zstd -}.zst" ;;
      "gzip -"*) out="$corpus.${name#gzip -}.gz" ;;
      *) continue ;;
    esac
    awk -v corpus="$corpus" -v name="$name" -v packed="$(stat -c %s "$out")" -v size="$size" -v mean="$mean" \
      'BEGIN { printf "%-7s %-12s %12d %7.4f %10.3f %10.1f\n", corpus, name, packed, packed / size, mean, size / mean / 1e6 }'
  done < <(tail -n +2 "$corpus.csv")
done
