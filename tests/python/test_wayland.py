"""morvane.capture through the desktop portal, in a real headless Wayland session
(scripts/with-wayland.sh): the pictures are what the output shows, and a Detector on
them logs the lines that morvane-cli capture --source portal logs."""

import itertools
import os
import pathlib
import struct
import subprocess
import time
import zlib

import numpy as np
import pytest

import morvane
from conftest import SHAPES, run_cli

pytestmark = pytest.mark.wayland

OUTPUT_WIDTH, OUTPUT_HEIGHT = 1280, 720  # with-wayland.sh's output size


def write_png(path, bgr):
    """An 8-bit RGB PNG of a BGR picture (swaybg shows it)."""
    height, width, _ = bgr.shape
    rows = np.concatenate([np.zeros((height, 1), np.uint8),
                           bgr[:, :, ::-1].reshape(height, width * 3)], axis=1)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" +
                     chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows.tobytes())) + chunk(b"IEND", b""))


def read_picture(path):
    return next(morvane.read_frames([str(path)]))[1]


def without_time(lines):
    return [line.split(",", 1)[1] for line in lines.splitlines() if line]


@pytest.fixture
def shown(store, tmp_path):
    """A frame of the sample movie, shown in the middle of the session's first
    output; yields it and the output's screenshot."""
    output = os.environ.get("MORVANE_WAYLAND_OUTPUTS", "").split()[0]
    # The portal's test backend casts the output named here.
    runtime = pathlib.Path(os.environ["XDG_RUNTIME_DIR"])
    (runtime / "morvane-screencast-output").write_text(output)
    _, picture = next(itertools.islice(morvane.read_frames([str(SHAPES)]), 11, None))
    write_png(tmp_path / "picture.png", picture)
    swaybg = subprocess.Popen(["swaybg", "-o", output, "-i", str(tmp_path / "picture.png"),
                               "-m", "center", "-c", "#000000"])
    try:
        top = (OUTPUT_HEIGHT - picture.shape[0]) // 2
        left = (OUTPUT_WIDTH - picture.shape[1]) // 2
        deadline = time.monotonic() + 30
        while True:
            done = subprocess.run(["grim", "-o", output, str(tmp_path / "shot.png")],
                                  timeout=60)
            shot = read_picture(tmp_path / "shot.png") if done.returncode == 0 else None
            if shot is not None and shot.shape[:2] == (OUTPUT_HEIGHT, OUTPUT_WIDTH) and \
                    np.array_equal(shot[top:top + picture.shape[0],
                                        left:left + picture.shape[1]], picture):
                break
            assert time.monotonic() < deadline, "swaybg did not show the picture"
            time.sleep(0.1)
        yield picture, shot, (left, top)
    finally:
        swaybg.terminate()
        swaybg.wait(timeout=60)


def test_portal_capture_gives_the_frames_of_the_command_line(shown, sample, tmp_path):
    picture, shot, (left, top) = shown
    # The picture with a black margin on the left and at the top; right and bottom
    # exclusive, the width a multiple of 4.
    rect = (left - 20, top - 12, left + picture.shape[1], top + picture.shape[0])
    assert (rect[2] - rect[0]) % 4 == 0
    cut = shot[rect[1]:rect[3], rect[0]:rect[2]]

    with morvane.capture(rect, wait_ms=100, source="portal") as frames:
        pictures = [next(frames) for _ in range(3)]
    for p in pictures:
        assert np.array_equal(p, cut)

    detector = morvane.Detector(sample)
    python_lines = []
    for p in pictures:
        python_lines += without_time(detector.detect(p).to_csv())
    assert python_lines, "no object found on the picture"

    # A still picture: every capture pass is a frame.
    log = tmp_path / "capture.log"
    run_cli("capture", "--source", "portal", "--rect",
            f"{rect[0]} {rect[1]} {rect[2] - 1} {rect[3] - 1}", "--frames", 3, "--every-pass",
            "--log", log)
    assert without_time(log.read_text()) == python_lines


def test_an_unknown_source_is_a_value_error(store):
    with pytest.raises(ValueError, match="auto, x11 or portal"):
        morvane.capture((0, 0, 100, 100), source="screen")
