"""Detection of many inputs over a Dask cluster, written as morvane-cli detect writes it.

    python3 -m morvane.batch --data-set NAME [--scheduler ADDRESS | --workers N]
                             [--format csv|jsonl|coco|yolo|voc] [--log FILE]
                             [--out PATH] INPUT...

The inputs are listed as morvane-cli detect lists them (image files, folders of
images in name order, movies). Each picture is one task and each movie one task, run
on the workers of the Dask scheduler at ADDRESS, or of a local cluster of N worker
processes (default: the number of processor cores). A worker loads the data set's
learned data once, with its first task, and keeps it for the next. The results are
written here, in input order and with the frame numbers morvane-cli detect gives, by
the command's own writers: the output is the one morvane-cli detect writes with the
same options (the time stamps apart). An input that fails is named on standard error
and gives no frames (the frames after it are numbered as if it were not listed); the
others are finished, and the exit status is 1. A progress bar shows on a terminal.
"""

import argparse
import os
import sys

from . import _morvane

PROGRAM = "morvane.batch"


def _detect(data_set, path, movie):
    """One input on a worker: its frames as plain records, numbered from 1."""
    return _morvane.detect_input(data_set, path, movie)


class _Progress:
    """A bar on standard error, rewritten in place; nothing when it is no terminal."""

    def __init__(self, total):
        self.total = total
        self.shown = False
        self.tty = sys.stderr.isatty()

    def show(self, done):
        if not self.tty or self.total <= 0:
            return
        width = 30
        filled = min(done, self.total) * width // self.total
        sys.stderr.write("\rinputs [%s%s] %d/%d" % ("#" * filled, "." * (width - filled),
                                                      done, self.total))
        sys.stderr.flush()
        self.shown = True

    def end(self):
        if self.shown:
            sys.stderr.write("\n")
            sys.stderr.flush()
        self.shown = False


def _say(text):
    sys.stderr.write("%s: %s\n" % (PROGRAM, text))
    sys.stderr.flush()


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m morvane.batch",
        description="Find and name the objects in images, folders of images and movies "
                    "over a Dask cluster; the output is morvane-cli detect's.")
    parser.add_argument("--data-set", required=True, metavar="NAME",
                        help="the stored data set to use (on every worker)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the Dask scheduler to use (e.g. tcp://host:8786)")
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of a local cluster (default: the processor cores)")
    parser.add_argument("--format", default="csv", choices=["csv", "jsonl", "coco", "yolo", "voc"],
                        help="how the detections are written (as morvane-cli detect --format)")
    parser.add_argument("--log", metavar="FILE",
                        help="append the csv or jsonl lines to FILE (default: standard output)")
    parser.add_argument("--out", metavar="PATH", help="the COCO file, or the yolo or voc folder")
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    args = parser.parse_args(argv)
    stream = args.format in ("csv", "jsonl")
    if stream and args.out is not None:
        parser.error("--out is where the coco, yolo and voc formats go; %s goes to --log FILE"
                     % args.format)
    if not stream and args.log is not None:
        parser.error("--log is where the csv and jsonl formats go; %s goes to --out" % args.format)
    if not stream and args.out is None:
        parser.error("--format %s needs --out" % args.format)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be 1 or more")
    return args


def _client(args):
    """The Dask client, and the local cluster it runs on (None with --scheduler)."""
    import logging

    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    workers = args.workers or os.cpu_count() or 1
    # A process per worker: each has the learned data of its own, and the labelling
    # of one does not wait for another's.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           silence_logs=logging.ERROR, dashboard_address=None)
    return Client(cluster), cluster


def run(argv=None):
    """The command; returns its exit status."""
    args = _arguments(sys.argv[1:] if argv is None else argv)
    try:
        inputs, notes = _morvane.expand_inputs(args.inputs)
        for note in notes:
            _say(note)
        # The output is opened (and a log that cannot be written refused) before any work.
        sys.stdout.flush()
        writer = _morvane.BatchWriter(args.data_set, args.format, args.log, args.out, inputs)
    except _morvane.Error as error:
        _say(str(error))
        return 1

    from distributed import as_completed

    client, cluster = _client(args)
    failed = 0
    frames = 0
    objects = 0
    movie_notes = []
    progress = _Progress(len(inputs))
    try:
        futures = [client.submit(_detect, args.data_set, path, movie, pure=False)
                   for path, movie in inputs]
        index = {future.key: k for k, future in enumerate(futures)}
        done = {}
        next_input = 0
        finished = 0
        progress.show(0)
        for future in as_completed(futures):
            k = index[future.key]
            try:
                done[k] = future.result()
            except Exception as error:  # the worker's failure, named by its input
                done[k] = error
            future.release()
            finished += 1
            # Written in input order, numbered on from the frames before.
            while next_input in done:
                result = done.pop(next_input)
                path = inputs[next_input][0]
                if isinstance(result, Exception):
                    progress.end()
                    _say("%s: %s" % (path, result))
                    failed += 1
                else:
                    for record in result["frames"]:
                        writer.write(frames + record[0], next_input, record)
                        objects += len(record[4])
                    frames += result["frames_read"]
                    movie_notes += result["notes"]
                    if result["no_result"]:
                        movie_notes.append("%s: %d frame(s) gave no result"
                                           % (path, result["no_result"]))
                next_input += 1
            progress.show(finished)
        progress.end()
        writer.finish()
    except _morvane.Error as error:
        progress.end()
        _say(str(error))
        return 1
    except KeyboardInterrupt:
        # As the command line does: what was written is finished (a COCO file is
        # written for the frames so far).
        progress.end()
        try:
            writer.finish()
        except _morvane.Error as error:
            _say(str(error))
        _say("interrupted by SIGINT after %d frame(s); every finished frame is in the output"
             % frames)
        return 130
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for note in movie_notes:
        _say(note)
    _say("%d frame(s), %d object(s)" % (frames, objects))
    if failed:
        _say("%d input(s) failed" % failed)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(run())
