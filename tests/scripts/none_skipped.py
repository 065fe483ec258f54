#!/usr/bin/env python3
"""Fails unless GoogleTest's JSON report (argument 1) ran tests of each suite
named after it, and skipped none of them.
  none_skipped.py REPORT.json SUITE..."""
import json
import sys


def main():
    report, suites = sys.argv[1], sys.argv[2:]
    with open(report, encoding="utf-8") as f:
        tests = [t for s in json.load(f)["testsuites"] for t in s["testsuite"]]
    failed = False
    for suite in suites:
        # Parameterised suites are named "Prefix/Suite".
        ours = [t for t in tests if t["classname"].split("/")[-1] == suite]
        skipped = [f'{t["classname"]}.{t["name"]}' for t in ours if t.get("result") == "SKIPPED"]
        if not ours:
            print(f"{report}: no test of {suite} ran", file=sys.stderr)
            failed = True
        elif skipped:
            print(f"{report}: {len(skipped)} of {len(ours)} tests of {suite} skipped: {', '.join(skipped)}",
                  file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
