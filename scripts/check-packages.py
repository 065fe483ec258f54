#!/usr/bin/env python3
"""Checks that each Debian package a stage script names in need_packages is
one its set-up script installs (scripts/setup.sh, or the one after --from),
so the message a stage prints on a fresh machine is true."""
import pathlib
import re
import shlex
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
scripts = root / "scripts"


def joined(text):
    return re.sub(r"\\\n", " ", text)


def arrays(text):
    found = {}
    for name, op, body in re.findall(r"(?:^|[\s|&;])(\w+)(\+?)=\(([^)]*)\)", text, re.M):
        words = [w for line in body.splitlines() for w in shlex.split(line, comments=True)]
        found[name] = found.get(name, []) + words if op else words
    return found


def installs(setup):
    return set(arrays((root / setup).read_text()).get("packages", []))


named_lists = arrays((scripts / "lib" / "need-packages.sh").read_text())
problems = []
calls = 0
for script in sorted(list(scripts.glob("*.sh")) + [scripts / "bench"]):
    for line in joined(script.read_text()).splitlines():
        if not line.lstrip().startswith("need_packages "):
            continue
        words = shlex.split(line, comments=True)
        words = words[1 : words.index("||")] if "||" in words else words[1:]
        calls += 1
        setup = "scripts/setup.sh"
        if words[:1] == ["--from"]:
            setup, words = words[1], words[2:]
        have = installs(setup)
        for word in words:
            listed = re.fullmatch(r"\$\{(\w+)\[@\]\}", word)
            if listed and listed.group(1) not in named_lists:
                problems.append(f"{script.relative_to(root)}: no list {listed.group(1)} in scripts/lib/need-packages.sh")
                continue
            for package in named_lists[listed.group(1)] if listed else [word]:
                if package not in have:
                    problems.append(f"{script.relative_to(root)} needs {package}, which {setup} does not install")

for problem in problems:
    print(problem, file=sys.stderr)
if problems:
    sys.exit(1)
print(f"package lists: {calls} stage checks, each package installed by its set-up script")
