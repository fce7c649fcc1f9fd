"""The detection formats of the command line, read back with the readers that other
programs use: json for COCO and JSON lines, plain parsing for YOLO, xml for Pascal VOC."""

import itertools
import json
import struct
import xml.etree.ElementTree as ElementTree
import zlib

import numpy as np
import pytest

import morvane
from conftest import SHAPES, run_cli

pytestmark = pytest.mark.core


@pytest.fixture
def detections(store):
    """The JSON lines of the sample movie in the refined mode: every object of every frame."""
    run_cli("data-set", "mode", "SAMPLE", "refined")
    lines = run_cli("detect", "--format", "jsonl", SHAPES).stdout.decode().splitlines()
    return [json.loads(line) for line in lines]


def named_boxes(frame):
    """(class number, box) of the named objects of a JSON line's frame."""
    return [(o["class_no"], o["box"]) for o in frame["objects"] if o["class_no"] > 0]


def test_json_lines_describe_every_frame(detections):
    assert [f["frame"] for f in detections] == list(range(1, 151))
    for f in detections:
        assert f["source"] == str(SHAPES)
        assert (f["width"], f["height"]) == (640, 360)
        for o in f["objects"]:
            left, top, right, bottom = o["box"]
            assert 0 <= left < right <= 640 and 0 <= top < bottom <= 360
    assert sum(len(named_boxes(f)) for f in detections) > 100


def test_coco_holds_the_named_objects_and_the_categories(detections, tmp_path):
    out = tmp_path / "shapes.json"
    run_cli("detect", "--format", "coco", "--out", out, SHAPES)
    coco = json.loads(out.read_text())
    assert [(c["id"], c["name"]) for c in coco["categories"]] == list(enumerate(
        ["Unknown", "Circle", "Square", "Triangle", "Star", "Arrow"]))
    images = {i["id"]: i for i in coco["images"]}
    assert [i["frame"] for i in coco["images"]] == list(range(1, 151))
    assert images[1]["file_name"] == "shapes_000001.png"
    by_frame = {}
    for a in coco["annotations"]:
        x, y, w, h = a["bbox"]
        assert 0.0 <= a["score"] <= 1.0 and a["area"] == w * h
        by_frame.setdefault(images[a["image_id"]]["frame"], []).append(
            (a["category_id"], [x, y, x + w, y + h]))
    for f in detections:
        assert by_frame.get(f["frame"], []) == named_boxes(f)


def test_yolo_files_parse_back_to_the_boxes(detections, tmp_path):
    out = tmp_path / "yolo"
    run_cli("detect", "--format", "yolo", "--out", out, SHAPES)
    assert (out / "classes.txt").read_text().split("\n") == [
        "Unknown", "Circle", "Square", "Triangle", "Star", "Arrow", ""]
    for f in detections:
        lines = (out / f"shapes_{f['frame']:06d}.txt").read_text().splitlines()
        parsed = []
        for line in lines:
            cls, cx, cy, w, h, score = line.split()
            cx, cy, w, h = (float(v) for v in (cx, cy, w, h))
            assert 0.0 <= float(score) <= 1.0
            parsed.append((int(cls), [round((cx - w / 2) * 640), round((cy - h / 2) * 360),
                                      round((cx + w / 2) * 640), round((cy + h / 2) * 360)]))
        assert parsed == named_boxes(f)


def test_voc_files_parse_back_to_the_boxes(detections, tmp_path):
    out = tmp_path / "voc"
    run_cli("detect", "--format", "voc", "--out", out, SHAPES)
    names = ["Unknown", "Circle", "Square", "Triangle", "Star", "Arrow"]
    for f in detections:
        root = ElementTree.parse(out / f"shapes_{f['frame']:06d}.xml").getroot()
        assert root.findtext("filename") == f"shapes_{f['frame']:06d}.png"
        assert (root.findtext("size/width"), root.findtext("size/height")) == ("640", "360")
        parsed = []
        for o in root.iter("object"):
            b = o.find("bndbox")
            # 1-based and inclusive corners.
            parsed.append((names.index(o.findtext("name")),
                           [int(b.findtext("xmin")) - 1, int(b.findtext("ymin")) - 1,
                            int(b.findtext("xmax")), int(b.findtext("ymax"))]))
        assert parsed == named_boxes(f)


@pytest.mark.parametrize("truth", ["coco", "yolo", "voc"])
def test_evaluate_reads_the_pre_labels_back_as_truth(detections, tmp_path, truth):
    """Scored against its own pre-labels, a run finds every object and names it right."""
    out = tmp_path / ("labels.json" if truth == "coco" else truth)
    scored = run_cli("evaluate", "--truth", SHAPES.with_name("shapes.avi.truth.json"),
                     "--format", truth, "--out", out, SHAPES)
    assert scored.stdout.decode().splitlines()[-1] == \
        "overall: precision 1.000 recall 1.000 F1 1.000"
    again = run_cli("evaluate", "--truth", out, SHAPES)
    assert again.stdout.decode().splitlines()[-1] == \
        "overall: precision 1.000 recall 1.000 F1 1.000"


def test_format_options_are_checked_before_any_frame(store, tmp_path):
    for args, message in [
        (["--format", "xml"], "--format must be csv, jsonl, coco, yolo or voc, not 'xml'"),
        (["--format", "yolo"], "--format yolo needs --out DIR"),
        (["--format", "coco", "--log", tmp_path / "x"], "--log is where the csv and jsonl"),
        (["--out", tmp_path / "x"], "--out is where the coco, yolo and voc formats go"),
    ]:
        done = run_cli("detect", *args, SHAPES, check=False)
        assert done.returncode == 2
        assert message in done.stderr.decode()
    assert not (tmp_path / "x").exists()


def write_png(path, bgr):
    """An 8-bit RGB PNG of a BGR array."""
    h, w = bgr.shape[:2]
    rows = np.hstack([np.zeros((h, 1), np.uint8), bgr[:, :, ::-1].reshape(h, w * 3)])
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data)))
    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows.tobytes()))
                     + chunk(b"IEND", b""))


def test_pre_labels_of_a_wide_picture_are_in_its_own_pixels(store, tmp_path):
    """A picture wider than 1280 is detected shrunk; COCO and VOC name the picture as it
    is stored, so their boxes and sizes are in its pixels, not in the shrunk frame's."""
    run_cli("data-set", "mode", "SAMPLE", "refined")
    _, frame = next(itertools.islice(morvane.read_frames([str(SHAPES)]), 20, None))
    wide = tmp_path / "wide.png"
    write_png(wide, np.repeat(np.repeat(frame, 4, axis=0), 4, axis=1))  # 2560 x 1440
    shrunk = json.loads(run_cli("detect", "--format", "jsonl", wide).stdout)
    assert (shrunk["width"], shrunk["height"]) == (1280, 720)
    expected = [(c, [2 * v for v in box]) for c, box in named_boxes(shrunk)]
    assert expected

    run_cli("detect", "--format", "coco", "--out", tmp_path / "wide.json", wide)
    coco = json.loads((tmp_path / "wide.json").read_text())
    assert (coco["images"][0]["width"], coco["images"][0]["height"]) == (2560, 1440)
    assert [(a["category_id"], [a["bbox"][0], a["bbox"][1], a["bbox"][0] + a["bbox"][2],
                                a["bbox"][1] + a["bbox"][3]]) for a in coco["annotations"]] \
        == expected

    run_cli("detect", "--format", "voc", "--out", tmp_path / "voc", wide)
    root = ElementTree.parse(tmp_path / "voc" / "wide.xml").getroot()
    assert (root.findtext("size/width"), root.findtext("size/height")) == ("2560", "1440")
    assert len(list(root.iter("object"))) == len(expected)
