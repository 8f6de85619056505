#!/usr/bin/env python3
"""Interleaved rounds of shell commands, pinned to processors.

    bench/interleaved.py ROUNDS CPUS NAME='COMMAND' [NAME='COMMAND' ...]

Runs every command once a round, in a new random order each round, under
`taskset -c CPUS`, after two warm-up rounds that are not counted. Each
command's OUT is replaced by a file of its own, removed before every run
(outside the timing), so that every run writes a new file. Prints, per
command, the median and 90th percentile wall time, the median processor time
(user + system of the command and its children) and the median's ratio to
the first command's (name the copy floor first, e.g.
copy='dd if=restored of=OUT bs=1M status=none'), and `busy`: how many
processors the command kept busy, the median of each run's processor time
over its wall time. A threaded command whose `busy` stays near 1 ran its
threads on one processor: on a guest whose kernel packs threads onto few
virtual processors (docs/benchmark.md, "Threads on a packing guest") such
rounds measure the scheduler, not the program. A command that fails ends
the run. Work files go to $LZPT_BENCH_DIR (default: the current directory).
"""
import os
import random
import resource
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    rounds, cpus = int(sys.argv[1]), sys.argv[2]
    commands = [arg.split("=", 1) for arg in sys.argv[3:]]
    work = os.environ.get("LZPT_BENCH_DIR", ".")
    wall = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    busy = {name: [] for name, _ in commands}
    for round_number in range(rounds + 2):
        order = list(commands)
        random.shuffle(order)
        for name, command in order:
            out = os.path.join(work, "interleaved_" + name)
            if os.path.exists(out):
                os.unlink(out)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            done = subprocess.run(["taskset", "-c", cpus, "sh", "-c", command.replace("OUT", out)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if done.returncode != 0:
                sys.exit(f"interleaved.py: {name} failed with status {done.returncode}")
            if round_number >= 2:
                wall[name].append(elapsed * 1000)
                used = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
                cpu[name].append(used)
                busy[name].append(used / (elapsed * 1000))
    first = statistics.median(wall[commands[0][0]])
    for name, _ in commands:
        times = sorted(wall[name])
        median = statistics.median(times)
        p90 = times[int(0.9 * (len(times) - 1))]
        print(f"{name:14s} median {median:7.1f} ms  p90 {p90:7.1f}  cpu {statistics.median(cpu[name]):7.1f}"
              f"  /{commands[0][0]} {median / first:.2f}  busy {statistics.median(busy[name]):.2f}")


if __name__ == "__main__":
    main()
