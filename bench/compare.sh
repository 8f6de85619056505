#!/usr/bin/env bash
# Restoring speed of unlzpt (with one thread and with its default, one per
# processor), of lzpt -d (the trailer's checksums checked) and of the
# library's restore (examples/restore.c, built as lzpt_restore_example, with
# one and two threads) beside lz4 -d and zstd -d, end to end, on a text
# corpus (a tar of /usr/include) and a binary corpus (shared libraries from
# /usr/lib/x86_64-linux-gnu), each cut or repeated to LZPT_BENCH_MIB MiB.
#
# The library's call is also timed alone, in process, without a program's
# start (lzpt_bench's restore/file benchmark with LZPT_BENCH_FILE set to the
# corpus): call-1 and call-2.
#
# Each corpus is packed with lzpt, lz4 and zstd at their default levels; each
# container is then restored with hyperfine (3 warm-up runs, so the page cache
# holds the container), every run into a new file beside it (the previous one
# is removed before the run, outside the timing). The restored files are
# compared with the corpus; lzpt pads the last block with zero bytes, so its
# output is checked to be the corpus followed by zeros only.
#
# The copy floor: `copy` copies the restored file into a new file (dd with
# 1 MiB reads and writes, as cat does), what any restore into a file pays at
# least on this machine and its load at the time.
#
# Needs: the built tools (cmake --workflow --preset default), lz4, zstd,
# hyperfine, jq, tar, cmp, taskset (with LZPT_BENCH_CPUS).
#
# Environment:
#   LZPT_BUILD_DIR  where unlzpt and lzpt are (default: build/default)
#   LZPT_BENCH_DIR  directory for the work files (default: $TMPDIR or /tmp);
#                   about 8 times LZPT_BENCH_MIB MiB are written there
#   LZPT_BENCH_MIB  corpus size in MiB (default: 64)
#   LZPT_BENCH_RUNS timed runs per command (default: 20)
#   LZPT_BENCH_CPUS processors to run on, as taskset -c takes them (e.g. 2,3
#                   for the figures of a 2-core machine on a larger one);
#                   default: every processor the script may use
#   LZPT_BENCH_BASE a build directory of another version (say, the last
#                   release): its unlzpt and lzpt -d run in the same rounds,
#                   as unlzpt-base and lzpt-d-base
set -euo pipefail

if [ -n "${LZPT_BENCH_CPUS:-}" ] && [ -z "${LZPT_BENCH_PINNED:-}" ]; then
  LZPT_BENCH_PINNED=1 exec taskset -c "$LZPT_BENCH_CPUS" "$0" "$@"
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LZPT_BUILD_DIR:-$root/build/default}"
unlzpt="$build/unlzpt"
lzpt="$build/lzpt"
library="$build/bench/lzpt_restore_example"
bench="$build/bench/lzpt_bench"
mib="${LZPT_BENCH_MIB:-64}"
runs="${LZPT_BENCH_RUNS:-20}"
size=$((mib * 1048576))

base="${LZPT_BENCH_BASE:-}"
for tool in "$unlzpt" "$lzpt" "$library" "$bench" ${base:+"$base/unlzpt" "$base/lzpt"}; do
  [ -x "$tool" ] || { echo "compare.sh: $tool not found; build first (cmake --workflow --preset default)" >&2; exit 1; }
done
for tool in lz4 zstd hyperfine jq tar cmp; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 1; }
done

work="$(mktemp -d -p "${LZPT_BENCH_DIR:-${TMPDIR:-/tmp}}" lzpt-compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

. "$root/bench/corpora.sh"

padded=$(( (size + 65535) / 65536 * 65536 ))
# The restored file must be the corpus, and for lzpt then zero bytes up to whole blocks.
check_output() {
  local corpus="$1" out="$2" expected_size="$3"
  [ "$(stat -c %s "$out")" -eq "$expected_size" ] || { echo "compare.sh: $out has the wrong size" >&2; exit 1; }
  cmp -n "$size" "$corpus" "$out" || { echo "compare.sh: $out differs from $corpus" >&2; exit 1; }
  if [ "$expected_size" -gt "$size" ]; then
    [ "$(tail -c +$((size + 1)) "$out" | tr -d '\0' | wc -c)" -eq 0 ] ||
      { echo "compare.sh: $out has more than zero padding after the corpus" >&2; exit 1; }
  fi
}

summary="$work/summary.txt"
printf '%-7s %-11s %7s %11s %9s %7s %15s %14s %12s %9s\n' corpus tool ratio "median ms" "mean ms" "MB/s" "user+sys ms" \
  "time / lz4 -d" "time / copy" "p90 / med" > "$summary"

for corpus in text binary; do
  "$lzpt" -q -f -o "$corpus.lzpt" "$corpus"
  lz4 -q -f "$corpus" "$corpus.lz4"
  zstd -q -f "$corpus" -o "$corpus.zst"

  # Every command starts through env, so that each pays the same for it:
  # unlzpt with one thread, and with its default (one per processor).
  base_commands=()
  if [ -n "$base" ]; then
    base_commands=(--command-name unlzpt-base --prepare "rm -f $corpus.outb.lzpt"
      "env -u LZPT_THREADS $base/unlzpt $corpus.lzpt $corpus.outb.lzpt"
      --command-name lzpt-d-base --prepare "rm -f $corpus.outbd.lzpt" "env $base/lzpt -d -q -o $corpus.outbd.lzpt $corpus.lzpt")
  fi
  "$unlzpt" "$corpus.lzpt" "$corpus.restored" > /dev/null
  hyperfine -N --warmup 3 --runs "$runs" --export-csv "$corpus.csv" --export-json "$corpus.json" \
    --command-name copy --prepare "rm -f $corpus.copy" "env dd if=$corpus.restored of=$corpus.copy bs=1M status=none" \
    "${base_commands[@]}" \
    --command-name unlzpt-1 --prepare "rm -f $corpus.out1.lzpt" \
    "env LZPT_THREADS=1 $unlzpt $corpus.lzpt $corpus.out1.lzpt" \
    --command-name unlzpt --prepare "rm -f $corpus.out.lzpt" "env -u LZPT_THREADS $unlzpt $corpus.lzpt $corpus.out.lzpt" \
    --command-name lzpt-d --prepare "rm -f $corpus.outd.lzpt" "env $lzpt -d -q -o $corpus.outd.lzpt $corpus.lzpt" \
    --command-name lib-1 --prepare "rm -f $corpus.outl1.lzpt" "env $library -T 1 $corpus.lzpt $corpus.outl1.lzpt" \
    --command-name lib-2 --prepare "rm -f $corpus.outl2.lzpt" "env $library -T 2 $corpus.lzpt $corpus.outl2.lzpt" \
    --command-name lz4 --prepare "rm -f $corpus.out.lz4" "env lz4 -d -f $corpus.lz4 $corpus.out.lz4" \
    --command-name zstd --prepare "rm -f $corpus.out.zst" "env zstd -d -f $corpus.zst -o $corpus.out.zst"

  check_output "$corpus" "$corpus.out1.lzpt" "$padded"
  check_output "$corpus" "$corpus.out.lzpt" "$padded"
  check_output "$corpus" "$corpus.outd.lzpt" "$size"
  check_output "$corpus" "$corpus.outl1.lzpt" "$size"
  check_output "$corpus" "$corpus.outl2.lzpt" "$size"
  check_output "$corpus" "$corpus.out.lz4" "$size"
  check_output "$corpus" "$corpus.out.zst" "$size"

  # CSV columns: command,mean,stddev,median,user,system,min,max (seconds).
  lz4_median=$(awk -F, '$1 == "lz4" { print $4 }' "$corpus.csv")
  copy_median=$(awk -F, '$1 == "copy" { print $4 }' "$corpus.csv")
  for tool in copy ${base:+unlzpt-base lzpt-d-base} unlzpt-1 unlzpt lzpt-d lib-1 lib-2 lz4 zstd; do
    case $tool in
      copy) packed="$corpus.restored" ;;
      unlzpt* | lzpt-d* | lib-*) packed="$corpus.lzpt" ;;
      lz4) packed="$corpus.lz4" ;;
      zstd) packed="$corpus.zst" ;;
    esac
    # The 90th percentile of the runs, over their median: how far the slow runs stray.
    p90=$(jq -r --arg tool "$tool" '.results[] | select(.command == $tool) | .times | sort |
      .[((length * 9 + 9) / 10 | floor) - 1] / .[(length / 2) | floor]' "$corpus.json")
    awk -F, -v tool="$tool" -v corpus="$corpus" -v size="$size" -v lz4="$lz4_median" -v copy="$copy_median" \
      -v packed="$(stat -c %s "$packed")" -v p90="$p90" '$1 == tool {
        printf "%-7s %-11s %7.3f %11.1f %9.1f %7.0f %15.1f %14.2f %12.2f %9.2f\n", corpus, tool, packed / size,
               $4 * 1000, $2 * 1000, size / $4 / 1e6, ($5 + $6) * 1000, $4 / lz4, $4 / copy, p90 }' "$corpus.csv" >> "$summary"
  done

  # The call alone (milliseconds; cpu_ms: all threads), median and mean of as many repetitions.
  LZPT_BENCH_FILE="$corpus" LZPT_BENCH_DIR="$work" "$bench" --benchmark_filter='^restore/' \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true --benchmark_format=csv \
    > "$corpus.call.csv" 2>/dev/null
  for threads in 1 2; do
    awk -F, -v t="$threads" -v corpus="$corpus" -v size="$size" -v packed="$(stat -c %s "$corpus.lzpt")" '
      NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"cpu_ms\"" || $i == "cpu_ms") cpu = i }
      $1 ~ "threads:" t "/real_time_median" { median = $3 }
      $1 ~ "threads:" t "/real_time_mean" { mean = $3; mean_cpu = $cpu }
      END {
        if (median == "") { print "compare.sh: no figure from lzpt_bench" > "/dev/stderr"; exit 1 }
        printf "%-7s %-11s %7.3f %11.1f %9.1f %7.0f %15.1f %14s %12s %9s\n", corpus, "call-" t, packed / size, median,
               mean, size / (median / 1000) / 1e6, mean_cpu, "-", "-", "-" }' "$corpus.call.csv" >> "$summary"
  done

  # Through pipes, each command through the shell (which every row pays alike):
  # lzpt -dc into a pipe at fixed thread counts and its default, and from a
  # pipe (the container arriving through cat) against from the file.
  hyperfine --warmup 3 --runs "$runs" --export-csv "$corpus.pipe.csv" \
    --command-name "into pipe -T1" "$lzpt -dc -T1 $corpus.lzpt | cat > /dev/null" \
    --command-name "into pipe -T2" "$lzpt -dc -T2 $corpus.lzpt | cat > /dev/null" \
    --command-name "into pipe -T4" "$lzpt -dc -T4 $corpus.lzpt | cat > /dev/null" \
    --command-name "into pipe" "$lzpt -dc $corpus.lzpt | cat > /dev/null" \
    --command-name "from file" "$lzpt -dc $corpus.lzpt > /dev/null" \
    --command-name "from pipe" "cat $corpus.lzpt | $lzpt -dc > /dev/null" > /dev/null
  awk -F, -v corpus="$corpus" 'NR > 1 { printf "%-7s %-14s %11.1f %15.1f\n", corpus, $1, $4 * 1000, ($5 + $6) * 1000 }' \
    "$corpus.pipe.csv" >> "$work/pipes.txt"
done

echo
echo "Restoring ${mib} MiB per corpus, ${runs} runs each. ratio = packed / plain size; MB/s = 10^6 plain"
echo "bytes per second of the median time; user+sys = mean CPU time of a run; time / lz4 -d = median / median."
cores=$(nproc)
echo "copy: the restored file copied into a new file (dd bs=1M), the floor; time / copy = median / its median."
echo "unlzpt-1: LZPT_THREADS=1 (no thread started); unlzpt: the default, $cores threads here; lzpt-d: lzpt -d,"
echo "checked against the trailer, default threads; lib-1, lib-2: the library's restore (lzpt_restore) with 1 and 2"
echo "threads, the trailer checked, through lzpt_output_to_fd; call-1, call-2: that call alone, in process (no program"
echo "start; user+sys: its threads' processor time). Load average: $(cut -d' ' -f1-3 /proc/loadavg)."
cat "$summary"
echo
echo "lzpt -dc through pipes (each command run through the shell), median ms and mean user+sys ms:"
cat "$work/pipes.txt"
