"""Fixtures of the module's tests: the real morvane-cli, the build tree's sample data
and a settings store of each test's own (XDG_CONFIG_HOME in a temporary folder), which
the module in this process and the program in a child process both use."""

import os
import pathlib
import subprocess

import pytest

import morvane

CLI = os.environ.get("MORVANE_CLI", "")
DATA_DIR = pathlib.Path(os.environ.get("MORVANE_DATA_DIR", ""))
SHAPES = DATA_DIR / "sample_movies" / "shapes.avi"


def run_cli(*args, check=True):
    """Runs morvane-cli with the test's environment; returns the finished process."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, timeout=600)
    if check and done.returncode != 0:
        raise AssertionError(f"morvane-cli {args} exited {done.returncode}: "
                             f"{done.stderr.decode(errors='replace')}")
    return done


@pytest.fixture
def store(tmp_path, monkeypatch):
    """A fresh store with the sample movies folder and the SAMPLE data set."""
    # By its mode bits, not access(): the Wayland session's user reaches the build
    # tree through a capability that access() does not count.
    assert CLI and os.path.isfile(CLI) and os.stat(CLI).st_mode & 0o111, \
        "MORVANE_CLI must name the built morvane-cli"
    assert SHAPES.is_file(), "MORVANE_DATA_DIR must name the build tree's sample data"
    config = tmp_path / "config"
    config.mkdir()
    monkeypatch.setenv("XDG_CONFIG_HOME", str(config))
    monkeypatch.chdir(tmp_path)
    run_cli("setup")
    return config


@pytest.fixture
def sample(store):
    """The stored SAMPLE data set."""
    return morvane.DataSet("SAMPLE")
