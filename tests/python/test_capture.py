"""morvane.capture on the X display of the test script: the pictures are what the screen
shows, and a Detector finds the objects in them."""

import os
import subprocess

import numpy as np
import pytest

import morvane

pytestmark = pytest.mark.display

TILE = 64
SQUARE = (20, 16, 44, 40)  # left, top, right, bottom of the white square in each tile


def xsetroot(*args):
    subprocess.run(["xsetroot", *map(str, args)], check=True, timeout=60)


@pytest.fixture
def desktop(store, tmp_path):
    """The root window of the test display, set back to black afterwards."""
    assert os.environ.get("DISPLAY"), "the display tests run on the test script's X server"
    yield tmp_path
    xsetroot("-solid", "black")


def square_tile():
    tile = np.zeros((TILE, TILE), bool)
    left, top, right, bottom = SQUARE
    tile[top:bottom, left:right] = True
    return tile


def write_xbm(path, tile):
    # One bit per pixel, rows of whole bytes, the leftmost pixel in the lowest bit.
    bits = [f"0x{b:02x}" for b in np.packbits(tile, axis=1, bitorder="little").ravel()]
    rows = ",\n   ".join(", ".join(bits[k:k + 12]) for k in range(0, len(bits), 12))
    path.write_text(f"#define tile_width {TILE}\n#define tile_height {TILE}\n"
                    f"static unsigned char tile_bits[] = {{\n   {rows}}};\n")


def test_capture_shows_the_screen_in_bgr_and_follows_its_changes(desktop):
    xsetroot("-solid", "#336699")
    with morvane.capture((10, 20, 10 + 203, 20 + 50), wait_ms=50) as frames:
        assert frames.size == (200, 50)  # the width rounded down to a multiple of 4
        picture = next(frames)
        assert picture.shape == (50, 200, 3) and picture.dtype == np.uint8
        assert (picture == [0x99, 0x66, 0x33]).all()

        xsetroot("-solid", "#00ff00")
        for _ in range(100):
            picture = next(frames)
            if (picture == [0, 255, 0]).all():
                break
        assert (picture == [0, 255, 0]).all()

    # A rectangle reaching off the screen (the test display is 1920 x 1080) is
    # refused with the screen's size: its black part would be taken for objects.
    for rect in [(1900, 0, 1940, 10), (-10, -10, 100, 100), (0, 0, 5000, 5000)]:
        with pytest.raises(ValueError, match="reaches off the screen, which is 1920 x 1080"):
            morvane.capture(rect)
    with morvane.capture((1900, 0, 1920, 10)) as frames:
        picture = next(frames)
    assert (picture == [0, 255, 0]).all()

    frames.close()
    with pytest.raises(morvane.Error, match="closed"):
        next(frames)


def test_grab_detect_print(desktop):
    xbm = desktop / "tile.xbm"
    write_xbm(xbm, square_tile())
    xsetroot("-bitmap", xbm, "-fg", "white", "-bg", "black")
    expected = np.tile(square_tile(), (360 // TILE + 1, 640 // TILE + 1))[:360, :640]

    detector = morvane.Detector("SAMPLE")
    with morvane.capture((0, 0, 640, 360), wait_ms=50) as frames:
        for _ in range(100):
            picture = next(frames)
            if (picture.any(axis=2) == expected).all():
                break
        assert (picture.any(axis=2) == expected).all()
        assert (picture[expected] == 255).all()
        found = detector.detect(picture)
    print(found)

    # Every whole square of the tiling is a candidate with the square's box.
    boxes = {tuple(box) for box in found.xyxy.astype(int).tolist()}
    left, top, right, bottom = SQUARE
    squares = {(x + left, y + top, x + right, y + bottom)
               for y in range(0, 360 - TILE + 1, TILE) for x in range(0, 640 - TILE + 1, TILE)}
    assert squares <= boxes
    named = [found.class_name[i] for i, box in enumerate(found.xyxy.astype(int).tolist())
             if tuple(box) in squares]
    assert named.count("Square") > len(squares) // 2, named


@pytest.fixture
def private_display(monkeypatch):
    """An Xvfb server of the test's own (DISPLAY points at it), which the test may kill."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24",
                               "-nolisten", "tcp"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    # Xvfb writes its display number once it accepts connections.
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    assert number.strip(), "Xvfb did not start"
    monkeypatch.setenv("DISPLAY", ":" + number.decode().strip())
    yield server
    server.kill()
    server.wait()


def test_capture_raises_the_command_lines_error_when_the_display_goes_away(store,
                                                                            private_display):
    with morvane.capture((0, 0, 64, 32), wait_ms=50, source="x11") as frames:
        assert next(frames).shape == (32, 64, 3)
        private_display.kill()
        private_display.wait()
        with pytest.raises(morvane.Error, match=r"^lost the connection to the X display "
                                                r"':\d+' after \d+ frame\(s\)$"):
            # Every call waits at most wait_ms; the loss shows within a few.
            for _ in range(10000):
                next(frames)
