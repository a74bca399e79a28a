#!/usr/bin/env python3
"""Lists the tests that a ctest run skipped, each with its reason, from the
JUnit file that `ctest --output-junit FILE` writes:

    python3 scripts/skipped_tests.py FILE

The reason is what the test said: the message of a GoogleTest GTEST_SKIP,
pytest's "SKIPPED" summary line, or else the last line a script printed
before it exited with its skip code. Tests that did not run for another
reason (a missing program, say) are failures, which ctest reports itself.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

PYTEST_SKIP = re.compile(r"^SKIPPED \[\d+\] [^:]+:\d+: (.*)$")


def reason_of(output):
    """The test's own words for why it skipped, from its output."""
    lines = [line.strip() for line in output.splitlines()]
    reasons = []
    inside = False
    for line in lines:
        if line.startswith("[  SKIPPED ]"):
            inside = False
        elif inside and line:
            reasons.append(line)
        elif line.endswith(": Skipped"):
            inside = True
    if reasons:
        return "; ".join(dict.fromkeys(reasons))
    pytest = [m.group(1) for m in map(PYTEST_SKIP.match, lines) if m]
    if pytest:
        return "; ".join(dict.fromkeys(pytest))
    said = [line for line in lines if line]
    return said[-1] if said else "(no reason given)"


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        cases = ElementTree.parse(argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        print(f"skipped_tests.py: cannot read {argv[1]}: {error}", file=sys.stderr)
        return 1
    skipped = []
    for case in cases:
        mark = case.find("skipped")
        if mark is None:
            continue
        why = mark.get("message", "")
        if not why.startswith("SKIP_") and why != "Disabled":
            continue  # did not run for a reason that ctest counts as a failure
        output = case.findtext("system-out") or ""
        skipped.append((case.get("name", "?"), "disabled" if why == "Disabled" else reason_of(output)))
    if not skipped:
        print("No test was skipped.")
        return 0
    print(f"Skipped tests ({len(skipped)}):")
    for name, reason in sorted(skipped):
        print(f"  {name}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
