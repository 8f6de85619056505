#!/usr/bin/env python3
"""Packing speed of lzpt's fastest levels (-1, --fast=2, --fast=3) beside
lz4 -1, lz4 --fast=2, lz4 --fast=3 and zstd -1, in interleaved rounds, after
the copy floor (cat of the corpus into a file).

The corpora are those of compare.sh and levels.sh (bench/corpora.sh: a tar
of /usr/include and the shared libraries of /usr/lib/x86_64-linux-gnu, each
cut or repeated to LZPT_BENCH_MIB MiB), in the page cache. Each round runs
every command once, in turn, on one corpus, each into a new file (the
previous output is removed before the run, untimed); after one warm-up
round, LZPT_BENCH_RUNS rounds are timed. lzpt packs on one thread (-T1), as
the others do. Every lzpt container is checked to restore to its corpus
through unlzpt.

Prints, for each corpus and command, the median and fastest wall time, the
speed of the median (MB/s, 10^6 bytes), the output's size and its share of
the input, and the median against lz4 -1's and against the copy floor's.

Environment:
  LZPT_BUILD_DIR  where unlzpt and lzpt are (default: build/tools)
  LZPT_BENCH_BASE a build directory of another version: its lzpt -1 runs in
                  the same rounds, as lzpt -1 base
  LZPT_BENCH_DIR  directory for the work files (default: $TMPDIR or /tmp)
  LZPT_BENCH_MIB  corpus size in MiB (default: 64)
  LZPT_BENCH_RUNS timed rounds (default: 21)
  LZPT_BENCH_CPUS the processor(s) to run on, as taskset -c takes them
                  (default: every processor the script may use)
"""
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("LZPT_BUILD_DIR", os.path.join(root, "build", "tools"))
base = os.environ.get("LZPT_BENCH_BASE", "")
mib = int(os.environ.get("LZPT_BENCH_MIB", "64"))
runs = int(os.environ.get("LZPT_BENCH_RUNS", "21"))
cpus = os.environ.get("LZPT_BENCH_CPUS", "")
lzpt = os.path.join(build, "lzpt")
unlzpt = os.path.join(build, "unlzpt")

for tool in [lzpt, unlzpt] + ([os.path.join(base, "lzpt")] if base else []):
    if not os.access(tool, os.X_OK):
        sys.exit(f"fast_levels.py: {tool} not found; build first (cmake --workflow --preset tools)")
for tool in ["lz4", "zstd", "taskset", "bash"]:
    if shutil.which(tool) is None:
        sys.exit(f"fast_levels.py: {tool} not found")

work = tempfile.mkdtemp(prefix="lzpt-fast.", dir=os.environ.get("LZPT_BENCH_DIR", os.environ.get("TMPDIR", "/tmp")))
try:
    size = mib * 1048576
    subprocess.run(["bash", "-c", f'size={size}; . "{root}/bench/corpora.sh"'], cwd=work, check=True)
    pin = ["taskset", "-c", cpus] if cpus else []
    for corpus in ["text", "binary"]:
        src = os.path.join(work, corpus)
        # (name, command, output)
        commands = [("copy", ["sh", "-c", f'cat "{src}" > "{src}.copy"'], src + ".copy")]
        if base:
            out = src + ".base.lzpt"
            commands.append(("lzpt -1 base", [os.path.join(base, "lzpt"), "-q", "-f", "-T1", "-1", src, "-o", out], out))
        for level in ["-1", "--fast=2", "--fast=3"]:
            out = f"{src}.{level.lstrip('-')}.lzpt"
            commands.append((f"lzpt {level}", [lzpt, "-q", "-f", "-T1", level, src, "-o", out], out))
        for level in ["-1", "--fast=2", "--fast=3"]:
            out = f"{src}.{level.lstrip('-')}.lz4"
            commands.append((f"lz4 {level}", ["lz4", "-q", "-f", level, src, out], out))
        out = src + ".1.zst"
        commands.append(("zstd -1", ["zstd", "-q", "-f", "-1", src, "-o", out], out))

        times = {name: [] for name, _, _ in commands}
        for round_number in range(runs + 1):
            for name, command, out in commands:
                if os.path.exists(out):
                    os.remove(out)
                start = time.perf_counter()
                subprocess.run(pin + command, check=True)
                elapsed = time.perf_counter() - start
                if round_number > 0:
                    times[name].append(elapsed)

        restored = src + ".restored"
        for name, _, out in commands:
            if name.startswith("lzpt"):
                subprocess.run([unlzpt, out, restored], check=True, stdout=subprocess.DEVNULL)
                with open(restored, "r+b") as f:
                    f.truncate(size)  # unlzpt pads the last block with zeros
                if not filecmp.cmp(src, restored, shallow=False):
                    sys.exit(f"fast_levels.py: {name} does not restore {corpus}")
                os.remove(restored)

        reference = statistics.median(times["lz4 -1"])
        floor = statistics.median(times["copy"])
        print(f"{'corpus':7} {'command':14} {'median ms':>10} {'min ms':>8} {'MB/s':>7} {'size':>11} {'ratio':>7} {'/ lz4 -1':>9} {'/ copy':>7}")
        for name, _, out in commands:
            median = statistics.median(times[name])
            packed = os.path.getsize(out)
            print(f"{corpus:7} {name:14} {median * 1000:10.1f} {min(times[name]) * 1000:8.1f} {size / median / 1e6:7.0f} "
                  f"{packed:11d} {packed / size:7.4f} {median / reference:9.3f} {median / floor:7.2f}")
        sys.stdout.flush()
finally:
    shutil.rmtree(work)
