#!/usr/bin/env python3
"""clang-tidy over one source, skipped when that source passed before as it stands.

Usage: KESTROV_TIDY_CACHE=FOLDER clang_tidy_cached.py BUILD_DIR [CLANG_TIDY_ARG...] SOURCE

Only a clean result is remembered, so a finding shows on every run until it is
fixed. The key covers all that can change a finding: the source as the
preprocessor gives it with comments kept (every header it includes, and NOLINT
marks with them), its compile command, every .clang-tidy from the checkout down
to it, clang-tidy's version and the arguments given. The checkout's own path is
taken out, so that a fresh clone finds what an earlier one checked.
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys
from pathlib import Path

# Without a folder nothing is remembered.
CACHE = Path(os.environ["KESTROV_TIDY_CACHE"]) if os.environ.get("KESTROV_TIDY_CACHE") else None


def compile_command(build_dir, source):
    with open(Path(build_dir) / "compile_commands.json", encoding="utf-8") as f:
        for entry in json.load(f):
            if Path(entry["directory"], entry["file"]).resolve() == source:
                args = entry.get("arguments") or shlex.split(entry["command"])
                return entry["directory"], args
    return None


def preprocessed(directory, args, source):
    """The unit as clang sees it, or None when it can't be had (then nothing is cached)."""
    kept, skip = ["clang++"], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c" and Path(directory, arg).resolve() != source:
            kept.append(arg)
    run = subprocess.run(kept + ["-E", "-C", "-w", str(source), "-o", "-"], cwd=directory, capture_output=True)
    return run.stdout if run.returncode == 0 else None


def key(root, build_dir, source, tidy_args):
    found = compile_command(build_dir, source)
    if not found:
        return None
    directory, args = found
    unit = preprocessed(directory, args, source)
    if unit is None:
        return None
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True).stdout
    # The folders from the checkout down to the source; the last of them is the checkout itself.
    configs = [folder / ".clang-tidy" for folder in source.relative_to(root).parents]
    digest = hashlib.sha256()
    here = str(root).encode()
    for part in [version, " ".join(args[1:]).encode(), " ".join(tidy_args).encode(), unit]:
        digest.update(part.replace(here, b"@") + b"\0")
    for config in configs:
        if (root / config).is_file():
            digest.update(str(config).encode() + b"\0" + (root / config).read_bytes() + b"\0")
    return digest.hexdigest()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path.cwd().resolve()
    build_dir, tidy_args, source = sys.argv[1], sys.argv[2:-1], Path(sys.argv[-1]).resolve()
    stamp = None
    if CACHE and (found := key(root, build_dir, source, tidy_args)):
        stamp = CACHE / found[:2] / found
        if stamp.exists():
            stamp.touch()
            return 0
    run = subprocess.run(["clang-tidy", "-p", build_dir, "--quiet", *tidy_args, str(source)],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if run.returncode != 0:
        sys.stdout.buffer.write(run.stdout)
        return 1
    if stamp:
        stamp.parent.mkdir(parents=True, exist_ok=True)
        stamp.touch()
    return 0


if __name__ == "__main__":
    sys.exit(main())
