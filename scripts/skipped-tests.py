#!/usr/bin/env python3
"""Prints the tests that a ctest run skipped, and why, from the run's JUnit file
(ctest --output-junit FILE, with the whole output of passed tests kept).

Three kinds are found:
  - ctest tests that did not run: a skip exit status (SKIP_RETURN_CODE) or a
    missing program; the reason is the test's own line that says "skipped",
    else its last line, else what ctest says;
  - Google Test cases skipped inside a test program that passed (GTEST_SKIP):
    the message under "Skipped";
  - pytest cases skipped inside a test that passed (run with -rs): the
    "SKIPPED [n] file:line: reason" lines.

  scripts/skipped-tests.py JUNIT_FILE
Exit status 0, also when tests were skipped; 2 when the file cannot be read.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def ctest_reason(case, out):
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    said = [line for line in lines if "skipped" in line.lower()]
    if said:
        return said[-1]
    if lines:
        return lines[-1]
    skipped = case.find("skipped")
    return skipped.get("message", "") if skipped is not None else "not run"


def gtest_skips(out):
    """(case, reason) for each "[  SKIPPED ] Case (n ms)" of Google Test's output."""
    skips = []
    reason = []
    in_reason = False
    for line in out.splitlines():
        if line.startswith("[ RUN      ]"):
            reason, in_reason = [], False
        elif re.match(r"^\S.*:\d+: Skipped$", line):
            in_reason = True
        elif line.startswith("[  SKIPPED ]"):
            match = re.match(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$", line)
            if match:
                skips.append((match.group(1), " ".join(reason) or "(no reason given)"))
            reason, in_reason = [], False
        elif in_reason and line.strip():
            reason.append(line.strip())
    return skips


def pytest_skips(out):
    return [(m.group(1), m.group(2))
            for m in re.finditer(r"^SKIPPED \[\d+\] (\S+?): (.*)$", out, re.MULTILINE)]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        print(f"Skipped tests: cannot read {sys.argv[1]}: {error}")
        return 2
    rows = []
    for case in cases:
        name = case.get("name", "?")
        out = case.findtext("system-out") or ""
        if case.get("status") == "notrun":
            rows.append((name, ctest_reason(case, out)))
            continue
        rows += [(f"{name}: {test}", why) for test, why in gtest_skips(out)]
        rows += [(f"{name}: {test}", why) for test, why in pytest_skips(out)]
    if not rows:
        print("Skipped tests: none.")
        return 0
    print(f"Skipped tests ({len(rows)}):")
    for name, why in rows:
        print(f"  {name}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
