"""python3 -m morvane.batch over a local Dask cluster against morvane-cli detect: the
same output line by line, file by file; and a damaged input named while the rest end."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import SHAPES, run_cli

pytestmark = pytest.mark.core


def run_batch(*args):
    """Runs the module as a program with the test's environment."""
    return subprocess.run([sys.executable, "-m", "morvane.batch", *map(str, args)],
                          capture_output=True, timeout=600)


def without_times(text, fmt):
    """The lines of csv or jsonl output; the log's time stamps taken off."""
    lines = [line for line in text.replace("\r\n", "\n").split("\n") if line]
    return [line.split(",", 1)[1] for line in lines] if fmt == "csv" else lines


@pytest.fixture
def pictures(store, tmp_path):
    """A folder of desktop-like pictures: the annotated frames of a sample movie."""
    drawn = tmp_path / "drawn"
    run_cli("detect", "--log", tmp_path / "drawn.log", "--annotate", drawn, SHAPES)
    folder = tmp_path / "pictures"
    folder.mkdir()
    for path in sorted(drawn.iterdir())[:6]:
        path.rename(folder / path.name)
    return folder


@pytest.mark.parametrize("fmt", ["csv", "jsonl", "coco", "yolo", "voc"])
def test_two_workers_write_what_the_command_line_writes(pictures, tmp_path, fmt):
    inputs = [pictures, SHAPES]
    outputs = {}
    for who in ("cli", "batch"):
        where = tmp_path / f"{who}.{fmt}"
        options = ["--format", fmt, "--log" if fmt in ("csv", "jsonl") else "--out", where]
        if who == "cli":
            done = run_cli("detect", "--data-set", "SAMPLE", *options, *inputs)
        else:
            done = run_batch("--data-set", "SAMPLE", "--workers", 2, *options, *inputs)
            assert done.returncode == 0, done.stderr.decode(errors="replace")
        outputs[who] = where
    if fmt in ("csv", "jsonl"):
        cli = without_times(outputs["cli"].read_text(), fmt)
        assert len(cli) > 6
        assert without_times(outputs["batch"].read_text(), fmt) == cli
    elif fmt == "coco":
        assert outputs["batch"].read_bytes() == outputs["cli"].read_bytes()
    else:
        names = sorted(os.listdir(outputs["cli"]))
        assert len(names) > 6
        assert sorted(os.listdir(outputs["batch"])) == names
        for name in names:
            assert (outputs["batch"] / name).read_bytes() == (outputs["cli"] / name).read_bytes(), name


def test_a_damaged_input_is_named_and_the_rest_are_written(pictures, tmp_path):
    damaged = sorted(pictures.iterdir())[2]
    data = damaged.read_bytes()
    damaged.write_bytes(data[: len(data) // 3])
    done = run_batch("--data-set", "SAMPLE", "--workers", 2, "--format", "jsonl",
                     "--log", tmp_path / "batch.jsonl", pictures, SHAPES)
    assert done.returncode == 1
    err = done.stderr.decode(errors="replace")
    assert str(damaged) in err and "cannot read the image" in err, err
    # The rest as the command line writes them without the damaged picture.
    others = [p for p in sorted(pictures.iterdir()) if p != damaged]
    run_cli("detect", "--data-set", "SAMPLE", "--format", "jsonl", "--log",
            tmp_path / "cli.jsonl", *others, SHAPES)
    batch = without_times((tmp_path / "batch.jsonl").read_text(), "jsonl")
    assert batch == without_times((tmp_path / "cli.jsonl").read_text(), "jsonl")
    assert len(batch) > len(others)


def test_usage_errors_exit_with_two(store):
    for args in (["--workers", "2", str(SHAPES)],  # no --data-set
                 ["--data-set", "SAMPLE", "--format", "coco", str(SHAPES)],
                 ["--data-set", "SAMPLE", "--format", "jsonl", "--out", "x", str(SHAPES)]):
        assert run_batch(*args).returncode == 2, args
