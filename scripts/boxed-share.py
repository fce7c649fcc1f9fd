#!/usr/bin/python3
"""How many truth objects the cut boxes: the share of a COCO truth file's objects
that some candidate of a detection run overlaps with IoU at least 0.5, whatever
its class (Unknown and candidates marked not valid count too). Naming plays no
part: this is the ceiling that the cut puts on recall.

    scripts/boxed-share.py [--label NAME] [--per-class] TRUTH.json DETECTIONS

DETECTIONS is what `morvane-cli detect --format jsonl` writes (one JSON object per
frame, with "source" and "objects") or the csv log (`--format csv`, the default):
time,frame,object,class number,class name,left,top,right,bottom. Boxes there are
left, top, right, bottom with right and bottom exclusive. A jsonl frame is matched
to the truth image of the same file name; csv frames carry no file name, so frame
N is the truth image of id N (detect numbers frames from 1 in name order, as the
icon scenes' truth numbers its images).

Prints "NAME: boxed B/T (P %)" and with --per-class one line per class.
"""
import json
import os
import sys

MATCH_IOU = 0.5


def iou(a, b):
    """IoU of two boxes given as (left, top, right, bottom), right/bottom exclusive."""
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    inter = w * h if w > 0 and h > 0 else 0
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def read_truth(path):
    with open(path, encoding="utf-8") as f:
        coco = json.load(f)
    names = {c["id"]: c["name"] for c in coco.get("categories", [])}
    images = {}
    for image in coco["images"]:
        images[image["id"]] = {"file": os.path.basename(image["file_name"]), "boxes": []}
    for a in coco["annotations"]:
        x, y, w, h = a["bbox"]
        images[a["image_id"]]["boxes"].append((a["category_id"], (x, y, x + w, y + h)))
    return names, images


def read_candidates(path, images):
    """Candidate boxes per truth image id."""
    by_file = {image["file"]: image_id for image_id, image in images.items()}
    found = {image_id: [] for image_id in images}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            if line.startswith("{"):
                frame = json.loads(line)
                image_id = by_file.get(os.path.basename(frame.get("source", "")))
                if image_id is None:
                    image_id = frame.get("frame")
                boxes = [tuple(o["box"]) for o in frame.get("objects", [])]
            else:
                fields = line.split(",")
                if len(fields) < 9 or not fields[1].isdigit():
                    continue
                image_id = int(fields[1])
                boxes = [tuple(int(v) for v in fields[-4:])]
            if image_id in found:
                found[image_id].extend(boxes)
    return found


def main(argv):
    label = None
    per_class = False
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--label" and i + 1 < len(argv):
            label = argv[i + 1]
            i += 2
        elif argv[i] == "--per-class":
            per_class = True
            i += 1
        elif argv[i] in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        else:
            args.append(argv[i])
            i += 1
    if len(args) != 2:
        print("usage: boxed-share.py [--label NAME] [--per-class] TRUTH.json DETECTIONS",
              file=sys.stderr)
        return 2
    names, images = read_truth(args[0])
    found = read_candidates(args[1], images)
    total = boxed = 0
    classes = {}
    for image_id, image in images.items():
        for class_no, box in image["boxes"]:
            hit = any(iou(box, c) >= MATCH_IOU for c in found[image_id])
            total += 1
            boxed += hit
            counts = classes.setdefault(class_no, [0, 0])
            counts[0] += hit
            counts[1] += 1
    share = 100.0 * boxed / total if total else 0.0
    name = args[0] if label is None else label
    print("%s: boxed %d/%d (%.1f %%)" % (name, boxed, total, share))
    if per_class:
        for class_no in sorted(classes):
            b, t = classes[class_no]
            print("  %s: %d/%d (%.1f %%)" % (names.get(class_no, str(class_no)), b, t,
                                             100.0 * b / t if t else 0.0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
