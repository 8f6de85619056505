#!/usr/bin/env bash
# Fuzzes each libFuzzer target of the fuzz preset for SECONDS (default 60),
# one after the other, starting from a scratch copy of its seed corpus.
#   tools/fuzz.sh [SECONDS [TARGET...]]
# Needs `cmake --workflow --preset fuzz` first. Exits non-zero on the first
# finding; the input that triggered it is left in build/fuzz/findings/TARGET/
# (replay it with the target's binary or with build/*/fuzz/TARGET_replay).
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

for target in "${targets[@]}"; do
  binary=build/fuzz/fuzz/$target
  if [ ! -x "$binary" ]; then
    echo "fuzz.sh: $binary is missing; run: cmake --workflow --preset fuzz" >&2
    exit 2
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp fuzz/corpus/"$target"/* "$work"/
  findings=build/fuzz/findings/$target
  mkdir -p "$findings"
  echo "== $target: ${seconds} s"
  # -close_fd_mask=3: the decoder's own failure messages would flood the log;
  # libFuzzer and the sanitizers still report on a copy of stderr.
  if ! "$binary" "$work" -max_total_time="$seconds" -timeout=25 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$findings"/ 2>"$work.log"; then
    cat "$work.log" >&2
    echo "fuzz.sh: $target found a failure; its input is in $findings/" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$work.log" || true
  rm -rf "$work" "$work.log"
  trap - EXIT
done
