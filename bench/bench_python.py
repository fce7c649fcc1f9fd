#!/usr/bin/env python3
"""What detect() costs from Python against morvane-cli detect, on the same 1280 x 720
frames (run by hand, never by the tests):

    python3 bench/bench_python.py [BUILD_DIR] [--frames N] [--runs R] [--cli PATH]
                                  [--movie shapes.avi]

The frames are those of the sample movie desktop.avi (or another) at twice their size,
as a player shows it full screen at 1280 x 720 (every second frame, so that the scene
moves).
morvane-cli reads them from uncompressed BMP files; its cost per
frame is (time for all frames - time for the first ten) / (frames - 10), so that
starting the program, loading the learned data and the first frames do not count.
Python hands the same frames, already in memory as a screen grabber would, to one
Detector: ten frames first, then the rest timed one detect() at a time. Each figure is
the median of R runs, for the SAMPLE data set in both recognition modes. The store is a
temporary one (XDG_CONFIG_HOME), set up with morvane-cli setup."""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def write_bmp(path, image):
    """An uncompressed 24-bit BMP (BGR rows, bottom row first; 1280 * 3 bytes per row
    needs no padding)."""
    h, w, _ = image.shape
    size = 54 + w * h * 3
    header = (b"BM" + size.to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little") +
              (40).to_bytes(4, "little") + w.to_bytes(4, "little") + h.to_bytes(4, "little") +
              (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4) +
              (w * h * 3).to_bytes(4, "little") + bytes(16))
    path.write_bytes(header + np.ascontiguousarray(image[::-1]).tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cli", help="the morvane-cli to time (default: the build's)")
    parser.add_argument("--movie", default="desktop.avi", help="a sample movie (desktop.avi)")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import morvane

    cli = pathlib.Path(args.cli) if args.cli else build / "tools" / "morvane-cli"
    warm = 10
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        os.environ["XDG_CONFIG_HOME"] = str(tmp / "config")
        subprocess.run([cli, "setup"], check=True, capture_output=True)

        movie = build / "share" / "morvane" / "sample_movies" / args.movie
        small = [image for _, image in morvane.read_frames([str(movie)])]
        frames = [np.repeat(np.repeat(small[(2 * k) % len(small)], 2, axis=0), 2, axis=1)
                  for k in range(args.frames)]
        for folder, count in (("first", warm), ("all", args.frames)):
            (tmp / folder).mkdir()
            for k in range(count):
                write_bmp(tmp / folder / f"{k + 1:06d}.bmp", frames[k])

        def cli_seconds(folder):
            started = time.perf_counter()
            subprocess.run([cli, "detect", "--log", tmp / "detect.log", tmp / folder],
                           check=True, capture_output=True)
            return time.perf_counter() - started

        print(f"{args.movie}: {args.frames} frames of 1280 x 720, {args.runs} runs, medians; load average "
              f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        for mode in ("classic", "refined"):
            subprocess.run([cli, "data-set", "mode", "SAMPLE", mode], check=True,
                           capture_output=True)
            cli_ms, py_ms, objects = [], [], []
            for _ in range(args.runs):
                cli_ms.append(1000 * (cli_seconds("all") - cli_seconds("first")) /
                              (args.frames - warm))
                detector = morvane.Detector("SAMPLE")
                for image in frames[:warm]:
                    detector.detect(image)
                spent = 0.0
                for image in frames[warm:]:
                    started = time.perf_counter()
                    found = detector.detect(image)
                    spent += time.perf_counter() - started
                    objects.append(len(found))
                py_ms.append(1000 * spent / (args.frames - warm))
                del detector
            c, p = statistics.median(cli_ms), statistics.median(py_ms)
            print(f"{mode:8s} morvane-cli detect {c:6.2f} ms/frame   Python detect() {p:6.2f} "
                  f"ms/frame   ratio {p / c:5.3f}   ({statistics.mean(objects):.0f} objects "
                  f"per frame)")


if __name__ == "__main__":
    main()
