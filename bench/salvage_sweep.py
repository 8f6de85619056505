#!/usr/bin/env python3
"""What lzpt -dc --salvage brings back from a container with one bad sector,
wherever the sector lands.

A text corpus (a tar of /usr/include) and a binary corpus (shared libraries
from /usr/lib/x86_64-linux-gnu) are cut so that each packs, at the default
level, to about LZPT_SWEEP_MIB MiB (default 10); the same bytes are also
packed as two containers joined (each half of the corpus). For every sector
(4 KiB and 512 bytes, of zeros or of random bytes) at every 4 KiB position
of each container (every LZPT_SWEEP_STEP bytes through the middle, and every
4 KiB position of the first and the last 32 KiB of each container joined,
where the header, the table of contents, the trailer and the footer are:
reported apart, as `middle` and `ends`), the damaged copy is restored with `lzpt -dc --salvage -T1` and
compared with the corpus: the bytes restored in place (a 65,536-byte
block of the corpus counts when the output holds it unchanged where it
belongs), whether the output has the corpus's exact size, and the lines
lzpt printed.

Prints, for each corpus, container and sector, the minimum, median and mean
share of bytes in place, the share of runs with the exact size, and the mean
and largest number of message lines.

Environment:
  LZPT_BUILD_DIR   where lzpt is (default: build/default)
  LZPT_SWEEP_DIR   directory for the work files (default: $TMPDIR or /tmp)
  LZPT_SWEEP_MIB   container size in MiB (default: 10)
  LZPT_SWEEP_STEP  distance between sector positions in bytes (default: 4096)
  LZPT_SWEEP_JOBS  restores run at once (default: 4)
"""
import concurrent.futures
import glob
import os
import random
import statistics
import subprocess
import sys
import tempfile

BLOCK = 65536


def corpus_text(size):
    tar = subprocess.run(["tar", "-cf", "-", "-C", "/usr", "include"], capture_output=True, check=True).stdout
    return (tar * (size // len(tar) + 1))[:size]


def corpus_binary(size):
    out = bytearray()
    for path in sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*")):
        if len(out) >= size:
            break
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                out += f.read()
    return bytes((out * (size // max(len(out), 1) + 1))[:size])


def pack(lzpt, data, work):
    plain = os.path.join(work, "plain")
    with open(plain, "wb") as f:
        f.write(data)
    return subprocess.run([lzpt, "-c", plain], capture_output=True, check=True).stdout


def sized_corpus(lzpt, make, target, work):
    """The corpus cut so that its container is about `target` bytes."""
    trial = make(4 * target)
    ratio = len(pack(lzpt, trial, work)) / len(trial)
    data = trial[: int(target / ratio)]
    return data


def in_place(original, out):
    n = 0
    for at in range(0, len(original), BLOCK):
        piece = original[at : at + BLOCK]
        if out[at : at + len(piece)] == piece:
            n += len(piece)
    return n


def run_one(args):
    lzpt, container, original, at, size, kind, work, seed = args
    damaged = bytearray(container)
    end = min(len(damaged), at + size)
    if kind == "zeros":
        damaged[at:end] = bytes(end - at)
    else:
        damaged[at:end] = random.Random(seed).randbytes(end - at)
    fd, path = tempfile.mkstemp(dir=work, suffix=".lzpt")
    with os.fdopen(fd, "wb") as f:
        f.write(damaged)
    r = subprocess.run([lzpt, "-dc", "--salvage", "-T1", path], capture_output=True)
    os.remove(path)
    lines = r.stderr.count(b"\n")
    return in_place(original, r.stdout) / len(original), len(r.stdout) == len(original), lines


def main():
    build = os.environ.get("LZPT_BUILD_DIR", "build/default")
    lzpt = os.path.join(build, "lzpt")
    work = tempfile.mkdtemp(dir=os.environ.get("LZPT_SWEEP_DIR", os.environ.get("TMPDIR", "/tmp")))
    target = int(float(os.environ.get("LZPT_SWEEP_MIB", "10")) * (1 << 20))
    step = int(os.environ.get("LZPT_SWEEP_STEP", "4096"))
    jobs = int(os.environ.get("LZPT_SWEEP_JOBS", "4"))
    print(f"lzpt: {lzpt}; containers of about {target} bytes; a sector every {step} bytes")
    print(f"{'corpus':8} {'container':9} {'sector':13} {'zone':6} {'runs':>5} {'min':>8} {'median':>8} {'mean':>8} "
          f"{'exact size':>10} {'lines mean':>10} {'lines max':>9}")
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, make in (("text", corpus_text), ("binary", corpus_binary)):
            original = sized_corpus(lzpt, make, target, work)
            half = len(original) // 2 // BLOCK * BLOCK
            first = pack(lzpt, original[:half], work)
            containers = {
                "single": (pack(lzpt, original, work), []),
                "joined": (first + pack(lzpt, original[half:], work), [len(first)]),
            }
            for shape, (container, joins) in containers.items():
                for size in (4096, 512):
                    for kind in ("zeros", "random"):
                        edge = 32 * 1024
                        bounds = [0] + joins + [len(container)]
                        ends = [at for at in range(0, len(container), 4096)
                                if any(b - edge <= at < b + edge for b in bounds)]
                        middle = [at for at in range(edge, len(container) - edge, step)
                                  if not any(b - edge <= at < b + edge for b in bounds)]
                        zones = (("middle", middle), ("ends", ends))
                        for zone, places in zones:
                            tasks = [(lzpt, container, original, at, size, kind, work, at) for at in places]
                            results = list(pool.map(run_one, tasks))
                            shares = [r[0] for r in results]
                            lines = [r[2] for r in results]
                            exact = sum(1 for r in results if r[1]) / len(results)
                            print(f"{name:8} {shape:9} {str(size) + ' ' + kind:13} {zone:6} {len(results):5} "
                                  f"{100 * min(shares):7.2f}% {100 * statistics.median(shares):7.2f}% "
                                  f"{100 * statistics.mean(shares):7.2f}% {100 * exact:9.1f}% "
                                  f"{statistics.mean(lines):10.2f} {max(lines):9}", flush=True)
    subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
