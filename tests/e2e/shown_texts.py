#!/usr/bin/python3
"""Prints, as one JSON list, the texts of the labels that the application
named on the command line shows, as the accessibility bus gives them to a
screen reader. Debian's python3-pyatspi: run with the system's Python."""

import json
import sys

import pyatspi


def labels(node, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        if node.getRoleName() == "label" and node.name:
            out.append(node.name)
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a node that went away while being read
        return
    for child in children:
        labels(child, out, depth + 1)


def main():
    out = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == sys.argv[1]:
            labels(app, out)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
