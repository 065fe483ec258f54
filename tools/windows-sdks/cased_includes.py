#!/usr/bin/env python3
"""Lays out the C++/WinRT headers under the names their includes use.

The NuGet package stores them in lower case ("windows.foundation.h") while
they include one another as "winrt/Windows.Foundation.h": fine on Windows'
file systems, not on Linux's. This makes a folder of links with the cased
names, taken from the include lines themselves.
"""
import os
import re
import sys

INCLUDE = re.compile(r'#include\s+"(winrt/[^"]+)"')
IMPL = re.compile(r"winrt/impl/(.+)\.[0-9]\.h$")


def cased_names(source):
    names = {}
    for root, _, files in os.walk(source):
        for name in files:
            with open(os.path.join(root, name), encoding="utf-8", errors="ignore") as header:
                for match in INCLUDE.finditer(header.read()):
                    included = match.group(1)
                    names[included.lower()] = included
                    # A namespace's own header is included by no other, but its parts are.
                    part = IMPL.match(included)
                    if part:
                        whole = "winrt/" + part.group(1) + ".h"
                        names[whole.lower()] = whole
    return names


def main(source, target):
    names = cased_names(source)
    for root, _, files in os.walk(source):
        for name in files:
            original = os.path.join(root, name)
            relative = os.path.relpath(original, source)
            link = os.path.join(target, names.get(relative.lower(), relative))
            os.makedirs(os.path.dirname(link), exist_ok=True)
            if not os.path.lexists(link):
                os.symlink(original, link)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
