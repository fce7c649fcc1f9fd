"""The module against the command line: the same frames give the same objects, and the
module's own checks and errors."""

import concurrent.futures
import itertools
import json
import os
import shutil

import numpy as np
import pytest

import morvane
from conftest import DATA_DIR, SHAPES, run_cli

pytestmark = pytest.mark.core


def log_rows(text):
    """The lines of a detection log without their time stamps."""
    return [line.split(",", 1)[1] for line in text.split("\r\n") if line]


def json_lines(text):
    return [line for line in text.split("\n") if line]


def frames(count=None):
    return [image for _, image in itertools.islice(morvane.read_frames([str(SHAPES)]), count)]


@pytest.mark.parametrize("mode", ["classic", "refined"])
def test_the_module_finds_what_the_command_line_logs_frame_by_frame(store, mode):
    run_cli("data-set", "mode", "SAMPLE", mode)
    cli_log = log_rows(run_cli("detect", SHAPES).stdout.decode())
    cli_json = json_lines(run_cli("detect", "--format", "jsonl", SHAPES).stdout.decode())

    det = morvane.Detector("SAMPLE")
    assert det.data_set.mode == mode
    module_log, module_json = [], []
    for source, image in morvane.read_frames([str(SHAPES)]):
        found = det.detect(image, source=source)
        module_log += log_rows(found.to_csv())
        module_json.append(found.to_json())

        # The arrays say what the JSON line says.
        objects = json.loads(module_json[-1])["objects"]
        assert found.frame == det.frame == len(module_json)
        assert len(found) == len(objects)
        assert found.xyxy.dtype == np.float32 and found.xyxy.shape == (len(objects), 4)
        assert found.xyxy.astype(int).tolist() == [o["box"] for o in objects]
        assert found.class_id.tolist() == [o["class_no"] for o in objects]
        assert found.class_name == [o["class"] for o in objects]
        assert found.valid.tolist() == [o["valid"] for o in objects]
        assert np.allclose(found.confidence, [o["score"] for o in objects], atol=1e-6)
        assert found.runner_up_class_id.tolist() == [
            -1 if o["runner_up_no"] is None else o["runner_up_no"] for o in objects]
        for o in objects:
            assert o["runner_up_no"] != o["class_no"]
            if mode == "classic" or o["class_no"] > 0:
                assert o["runner_up_score"] is None or o["runner_up_score"] <= o["score"]

    assert det.frame == 150
    assert len(cli_json) == 150
    assert module_json == cli_json
    assert module_log == cli_log
    assert sum(1 for row in cli_log if ",Unknown," not in row) > 0


def test_bgra_grey_and_other_layouts_give_the_same_detections(store):
    # Grey pictures in colour, so that the grey image is the same in every layout.
    bgr = [np.repeat(image[:, :, 1:2], 3, axis=2) for image in frames(4)]
    h, w = bgr[0].shape[:2]

    def window(image):
        big = np.zeros((h + 20, w + 40, 3), np.uint8)
        big[10:10 + h, 20:20 + w] = image
        return big[10:10 + h, 20:20 + w]  # rows apart by more than their pixels: shared

    layouts = {
        "bgr": lambda image: image,
        "bgra": lambda image: np.dstack([image, np.full((h, w), 255, np.uint8)]),
        "grey": lambda image: np.ascontiguousarray(image[:, :, 0]),
        "grey column": lambda image: image[:, :, :1],
        "window": window,
        "fortran order": np.asfortranarray,  # copied
    }
    results = {}
    for name, layout in layouts.items():
        det = morvane.Detector("SAMPLE")
        results[name] = [det.detect(layout(image)).to_json() for image in bgr]
    for name, lines in results.items():
        assert lines == results["bgr"], name


def test_detectors_on_threads_give_what_they_give_alone(store):
    """Detection runs without the interpreter's lock; detectors of two data sets (the
    same folder in the two modes) share the learned data in turns."""
    images = frames(6)
    sample = morvane.DataSet("SAMPLE")
    classic = morvane.DataSet.from_folder(sample.folder, sample.classes, mode="classic")
    refined = morvane.DataSet.from_folder(sample.folder, sample.classes, mode="refined")

    def run(data_set):
        detector = morvane.Detector(data_set)
        return [detector.detect(image).to_json() for image in images]

    alone = [run(classic), run(refined)]
    assert alone[0] != alone[1]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        together = list(pool.map(run, [classic, refined, classic, refined]))
    assert together == alone + alone


def test_reset_starts_a_new_run(store):
    images = frames(3)
    det = morvane.Detector("SAMPLE")
    first = det.detect(images[0]).to_json()
    for image in images[1:]:
        det.detect(image)
    assert det.frame == 3
    det.reset()
    assert det.frame == 0
    again = det.detect(images[0])
    assert again.frame == 1
    assert again.to_json() == first


def test_errors_carry_the_programs_messages(store, monkeypatch):
    cli = run_cli("detect", "--data-set", "NOPE", SHAPES, check=False)
    assert cli.returncode == 1
    with pytest.raises(morvane.Error) as unknown:
        morvane.DataSet("NOPE")
    assert cli.stderr.decode().strip() == f"morvane-cli: {unknown.value}"
    assert "unknown data set 'NOPE' (known: SAMPLE)" in str(unknown.value)

    with pytest.raises(morvane.Error, match="cannot open '/no/such/movie.avi': no such file"):
        morvane.read_frames(["/no/such/movie.avi"])

    det = morvane.Detector()  # the selected one
    assert det.data_set.name == "SAMPLE"
    with pytest.raises(TypeError, match="uint8"):
        det.detect(np.zeros((20, 20, 3), np.float32))
    with pytest.raises(ValueError, match="H x W x 3"):
        det.detect(np.zeros((20, 20, 2), np.uint8))
    with pytest.raises(ValueError, match="empty"):
        det.detect(np.zeros((0, 20, 3), np.uint8))
    assert det.frame == 0  # nothing was taken

    monkeypatch.delenv("DISPLAY", raising=False)
    with pytest.raises(morvane.Error, match="no X display: DISPLAY is not set"):
        morvane.capture((0, 0, 64, 64))


def test_stored_data_sets_are_listed(store):
    listed = morvane.data_sets()
    assert [d.name for d in listed] == ["SAMPLE"]
    sample = listed[0]
    assert sample.stored
    assert os.path.samefile(sample.folder, DATA_DIR / "sample")
    assert sample.classes == ["Unknown", "Circle", "Square", "Triangle", "Star", "Arrow"]
    assert sample.mode == "refined"  # as every new data set
    assert morvane.selected_data_set() == "SAMPLE"
    run_cli("data-set", "mode", "SAMPLE", "refined")
    assert morvane.DataSet("SAMPLE").mode == "refined"


def test_a_folder_data_set_is_learned_with_progress_and_detects(store, tmp_path):
    folder = tmp_path / "stars"
    for name in ("Unknown", "Star"):
        (folder / name).mkdir(parents=True)
        for png in sorted((DATA_DIR / "sample" / name).glob("*.png"))[:20]:
            shutil.copy(png, folder / name)
    stars = morvane.DataSet.from_folder(str(folder), ["Unknown", "Star"], min_score=0.6)
    assert (stars.name, stars.stored, stars.mode) == ("stars", False, "classic")

    class Stop(Exception):
        pass

    def stop(message, done, total):
        raise Stop(message)

    with pytest.raises(Stop, match=r"Learned Class \[Unknown\]"):
        stars.learn(progress=stop)

    seen = []
    stars.learn(rebuild=True, progress=lambda message, done, total: seen.append((done, total)))
    assert seen.count((20, 20)) == 2  # the last image of each class
    assert (folder / "Star" / "Star.mrvn").is_file()

    det = morvane.Detector(stars)
    named = set()
    for image in frames(10):
        found = det.detect(image)
        named.update(found.class_name[i] for i in np.flatnonzero(found.class_id > 0))
    assert named == {"Star"}

    with pytest.raises(ValueError, match="recognition mode"):
        morvane.DataSet.from_folder(str(folder), ["Unknown"], mode="fast")
    with pytest.raises(morvane.Error, match="does not exist"):
        morvane.DataSet.from_folder(str(tmp_path / "none"), ["Unknown"])


@pytest.mark.parametrize("call, error, match", [
    (lambda folder: morvane.Detector(5), TypeError, "data_set must be a morvane.DataSet.*not int"),
    (lambda folder: morvane.Detector(["SAMPLE"]), TypeError, "not list"),
    (lambda folder: morvane.Detector("SAMPLE").detect(np.zeros((12000, 9000), np.uint8)),
     ValueError, "9000 x 12000 pixels, more than the limit of 100000000"),
    (lambda folder: morvane.DataSet.from_folder(str(folder), ["Unknown", "a,b"]),
     ValueError, "commas"),
], ids=["number", "list", "huge image", "comma in a class name"])
def test_wrong_arguments_raise_pythons_own_errors_with_context(store, tmp_path, call, error,
                                                              match):
    with pytest.raises(error, match=match):
        call(tmp_path)


def test_a_progress_callbacks_exception_is_raised_once(store, tmp_path, capfd):
    folder = tmp_path / "shapes"
    classes = ["Unknown", "Circle", "Square", "Star"]
    for name in classes:
        (folder / name).mkdir(parents=True)
        for png in sorted((DATA_DIR / "sample" / name).glob("*.png"))[:3]:
            shutil.copy(png, folder / name)
    shapes = morvane.DataSet.from_folder(str(folder), classes)
    calls = []

    def stop(message, done, total):
        calls.append(message)
        raise KeyError("stop here")

    capfd.readouterr()
    with pytest.raises(KeyError, match="stop here"):
        shapes.learn(rebuild=True, progress=stop)
    assert len(calls) == 1
    out, err = capfd.readouterr()
    assert "stop here" not in out + err  # raised to the caller, not printed on the way
    shapes.learn(rebuild=True)  # learning goes on afterwards
