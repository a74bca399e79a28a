#!/usr/bin/env python3
"""Frames per second of qx_avatar.batch with N workers against N
independent avatar_host processes on the same N files, side by side in one
run (goal: a ratio of at least 0.9).

    /usr/bin/python3 benchmarks/batch/bench_batch.py --build build [--workers N]
        [--frames F] [--size WxH] [--repetitions R]

Each side renders the same N files (F frames each, H.264 in, H.264 out,
with the same encoder settings) with the sample avatar; the batch starts its
local cluster inside the timed run, as a user's command does, with its
default options (one task per file, so both sides draw each frame once).
The files are two minutes long by default, as the recorded videos the batch
is for are: a few seconds of video would measure the cluster's start, not
the throughput. The sides take turns R times, the batch first every
other turn; each turn's times are printed, and the best time of each side
is compared.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]


def make_video(path: pathlib.Path, size: str, frames: int) -> None:
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                    "-i", f"testsrc2=size={size}:rate=30", "-f", "lavfi", "-i", "sine=sample_rate=48000",
                    "-frames:v", str(frames), "-shortest", "-c:v", "libx264", "-g", "60",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", str(path)], check=True)


def avatar_args():
    samples = ROOT / "samples"
    return ["--model-dir", str(samples / "model"), "--mesh-dir", str(samples / "mesh"),
            "--pendant-dir", str(samples / "pendants" / "hat")]


def run_hosts(build: pathlib.Path, files, out: pathlib.Path) -> float:
    out.mkdir(parents=True, exist_ok=True)
    start = time.perf_counter()
    children = [subprocess.Popen([str(build / "bin" / "avatar_host"), "--input", str(f), *avatar_args(),
                                  "--video", str(out / f.name), "--log-level", "none"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
                for f in files]
    codes = [child.wait() for child in children]
    elapsed = time.perf_counter() - start
    if any(codes):
        sys.exit(f"avatar_host failed: exit codes {codes}")
    return elapsed


def run_batch(build: pathlib.Path, files, out: pathlib.Path, workers: int) -> float:
    env = {**os.environ, "PYTHONPATH": str(build / "python"), "LANG": "C.UTF-8"}
    start = time.perf_counter()
    done = subprocess.run([sys.executable, "-m", "qx_avatar.batch", *map(str, files), "--output", str(out),
                           *avatar_args(), "--workers", str(workers), "--force"],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"qx_avatar.batch failed ({done.returncode}): {done.stderr}")
    return elapsed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--workers", type=int, default=min(os.cpu_count() or 2, 4))
    parser.add_argument("--frames", type=int, default=3600, help="frames per file, at 30 per second")
    parser.add_argument("--size", default="640x360")
    parser.add_argument("--repetitions", type=int, default=2)
    options = parser.parse_args()
    build = pathlib.Path(options.build).resolve()
    with tempfile.TemporaryDirectory(prefix="qx-bench-batch-") as work:
        work = pathlib.Path(work)
        files = [work / f"in_{number}.mp4" for number in range(options.workers)]
        make_video(files[0], options.size, options.frames)
        for path in files[1:]:
            shutil.copyfile(files[0], path)
        total = options.frames * len(files)
        hosts, batch = [], []
        # Every other turn the batch goes first, so that a machine's load
        # that rises or falls through the run weighs on both sides alike.
        for repetition in range(options.repetitions):
            sides = [lambda: hosts.append(run_hosts(build, files, work / f"hosts_{repetition}")),
                     lambda: batch.append(run_batch(build, files, work / f"batch_{repetition}",
                                                    options.workers))]
            for side in sides if repetition % 2 == 0 else reversed(sides):
                side()
            print(f"  turn {repetition + 1}: hosts {hosts[-1]:.2f} s, batch {batch[-1]:.2f} s, "
                  f"load average {os.getloadavg()[0]:.1f}", flush=True)
        host_fps, batch_fps = total / min(hosts), total / min(batch)
        cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        print(f"{len(files)} files of {options.frames} frames ({options.size}), {options.workers} workers, "
              f"{cores} cores, best of {options.repetitions}")
        print(f"  {len(files)} avatar_host processes: {host_fps:8.1f} frames/s ({min(hosts):.2f} s)")
        print(f"  qx_avatar.batch:          {batch_fps:8.1f} frames/s ({min(batch):.2f} s)")
        ratio = batch_fps / host_fps
        print(f"  ratio batch / hosts: {ratio:.2f} (goal: at least 0.9) {'met' if ratio >= 0.9 else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
