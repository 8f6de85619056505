#!/usr/bin/env bash
# Fuzzes each libFuzzer target of the fuzz preset for SECONDS (default 60),
# starting from a scratch copy of its seed corpus. As many targets run at
# once as the machine has cores (LZPT_FUZZ_JOBS to choose); each still gets
# its SECONDS on a core of its own.
#   tools/fuzz.sh [SECONDS [TARGET...]]
# Needs `cmake --workflow --preset fuzz` first. Exits non-zero when any
# target finds a failure; the input that triggered it is left in
# build/fuzz/findings/TARGET/ (replay it with the target's binary or with
# build/*/fuzz/TARGET_replay).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for dir in fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi
jobs=${LZPT_FUZZ_JOBS:-$(nproc)}

for target in "${targets[@]}"; do
  if [ ! -x "build/fuzz/fuzz/$target" ]; then
    echo "fuzz.sh: build/fuzz/fuzz/$target is missing; run: cmake --workflow --preset fuzz" >&2
    exit 2
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Fuzzes one target; its report goes to $scratch/TARGET.report, and the
# exit status tells whether it found anything.
fuzz_one() {
  local target=$1
  local work=$scratch/$target
  local findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  cp fuzz/corpus/"$target"/* "$work"/
  {
    echo "== $target: ${seconds} s"
    # -close_fd_mask=3: the decoder's own failure messages would flood the
    # log; libFuzzer and the sanitizers still report on a copy of stderr.
    if ! "build/fuzz/fuzz/$target" "$work" -max_total_time="$seconds" -timeout=25 -close_fd_mask=3 \
        -print_final_stats=1 -artifact_prefix="$findings"/ 2>"$work.log"; then
      cat "$work.log"
      echo "fuzz.sh: $target found a failure; its input is in $findings/"
      return 1
    fi
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' \
      "$work.log" || true
  } >"$scratch/$target.report" 2>&1
}

failed=0
running=()
names=()
# Waits for the oldest running target and prints its report.
reap() {
  local status=0
  wait "${running[0]}" || status=$?
  cat "$scratch/${names[0]}.report"
  [ "$status" -eq 0 ] || failed=1
  running=("${running[@]:1}")
  names=("${names[@]:1}")
}
for target in "${targets[@]}"; do
  if [ ${#running[@]} -ge "$jobs" ]; then
    reap
  fi
  fuzz_one "$target" &
  running+=("$!")
  names+=("$target")
done
while [ ${#running[@]} -gt 0 ]; do
  reap
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz.sh: a target found a failure (above)" >&2
  exit 1
fi
