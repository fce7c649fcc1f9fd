"""DataSet.import_truth: labelled frames of a movie teach a new data set, and refused
imports raise the module's errors and write nothing."""

import json
import os

import pytest

import morvane
from conftest import SHAPES

pytestmark = pytest.mark.core

TRUTH = str(SHAPES) + ".truth.json"


def tree(*folders):
    """Every path below the folders with its size."""
    found = {}
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(root, name)
                found[path] = os.path.getsize(path) if name in files else 0
    return found


def test_labelled_frames_teach_a_new_data_set(store, tmp_path):
    with open(TRUTH) as f:
        truth = json.load(f)
    names = [c["name"] for c in sorted(truth["categories"], key=lambda c: c["id"])]
    done = []
    folder = tmp_path / "shapes"
    result = morvane.DataSet.import_truth("shapes", TRUTH, [str(SHAPES)], folder=str(folder),
                                          progress=lambda d, total: done.append(d))
    data_set = result["data_set"]
    assert result["new"] and data_set.stored
    assert data_set.folder == str(folder)
    assert data_set.classes[0] == "Unknown"
    assert sorted(data_set.classes[1:]) == sorted(names)
    assert result["frames"] == len(truth["images"])
    assert done == list(range(1, len(truth["images"]) + 1))
    filed = result["filed"]
    assert sum(filed.values()) + sum(result["no_candidate"].values()) == len(truth["annotations"])
    assert sum(result["off_picture"].values()) == 0
    assert len(result["misses"]) == sum(result["no_candidate"].values())
    assert sum(filed.values()) >= 0.9 * len(truth["annotations"])
    for name, count in filed.items():
        examples = [f for f in os.listdir(folder / name) if f.endswith(".png")]
        assert len(examples) == count, name
        assert all((folder / name / "look" / f).is_file() for f in examples), name
        assert (folder / name / (name + ".mrvn")).is_file(), name
    assert sorted(result["files"]) == sorted(
        str(folder / n / f) for n in filed for f in os.listdir(folder / n) if f.endswith(".png"))

    # The new data set names the shapes of the movie.
    detector = morvane.Detector(data_set)
    frame = next(iter(morvane.read_frames([str(SHAPES)])))[1]
    assert (detector.detect(frame).class_id > 0).any()

    # Again into the same data set: nothing is overwritten, every example is new.
    again = morvane.DataSet.import_truth("shapes", TRUTH, [str(SHAPES)])
    assert not again["new"] and again["classes_added"] == []
    assert again["filed"] == filed
    assert not set(again["files"]) & set(result["files"])


@pytest.mark.parametrize("case", ["unknown format", "truth folder as data set folder",
                                  "data set folder inside the truth folder", "input in a class folder"])
def test_refused_imports_raise_and_write_nothing(store, tmp_path, case):
    (tmp_path / "labels").mkdir()
    (tmp_path / "labels" / "notes.csv").write_text("a,b\n")
    (tmp_path / "yolo").mkdir()
    (tmp_path / "yolo" / "classes.txt").write_text("Unknown\nCircle\n")
    (tmp_path / "yolo" / "shapes_000001.txt").write_text("1 0.5 0.5 0.1 0.1\n")
    args = {
        "unknown format": ("fresh", str(tmp_path / "labels"), [str(SHAPES)], str(tmp_path / "f")),
        "truth folder as data set folder": ("fresh", TRUTH, [str(SHAPES)],
                                            str(SHAPES.parent)),
        "data set folder inside the truth folder": ("fresh", str(tmp_path / "yolo"),
                                                    [str(SHAPES)], str(tmp_path / "yolo" / "set")),
        "input in a class folder": ("fresh", TRUTH, [str(tmp_path / "f" / "Circle")],
                                    str(tmp_path / "f")),
    }[case]
    (tmp_path / "f" / "Circle").mkdir(parents=True)
    before = tree(tmp_path, SHAPES.parent)
    error = morvane.Error if case == "unknown format" else ValueError
    with pytest.raises(error) as raised:
        morvane.DataSet.import_truth(*args)
    assert str(raised.value)
    assert tree(tmp_path, SHAPES.parent) == before
    assert "fresh" not in [d.name for d in morvane.data_sets()]
