#!/usr/bin/env python3
"""The web process's memory under a long stream of labels: the main window
open, the quiet simulated Kestrov sending one voice command after another
(about 13 a second, each waiting for its label's paint), and the private
memory of WebKit's web process sampled as the labels go by. Two kinds
of labels: texts never seen before, each its own, the worst a stream can do;
and a wearer's own, the gesture, mode and key click labels and a few voice
words over and over, what a user pays."""

import argparse
import os
import statistics
import subprocess
import threading
import time

import measure_shell
import shell_e2e
from shell_e2e import Desktop, wait_for

# A checkpoint's figure is the median of the samples over the labels just
# before it: the collector frees in bursts, and one sample may fall either side.
CHECKPOINT_SPAN = 500
SAMPLE_EVERY = 1.0
GOAL_KIB_PER_1000 = 205
FIRST_LABEL_BOUND = 90
STALL_BOUND = 30


def labels_done(path):
    """The labels the probe has timed so far, and whether it has finished."""
    try:
        with open(path) as f:
            lines = f.read().split()
    except OSError:
        return 0, False
    finished = bool(lines) and lines[-1] == "done"
    return len(lines) - finished, finished


def uss_kib(pid):
    """The process's written private memory: its USS less the clean pages of its
    libraries, which turn private whenever the last other process mapping them
    (another WebKit program, a soak side by side) ends: tens of MiB at once."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Private_Dirty:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


TEXTS = {"never-seen": "never-seen texts", "wearers": "a wearer's labels"}


def soak(app, labels, tray=False, texts="never-seen", reload_every=0):
    """Samples (labels, web USS, app USS) in KiB until the probe has sent labels; and the label times."""
    desktop = Desktop()
    try:
        out = os.path.join(desktop.home, "label-latency.txt")
        desktop.env["KESTROV_TEST_LABEL_LATENCY"] = f"{labels}:{out}"
        if texts == "wearers":
            desktop.env["KESTROV_TEST_LABEL_TEXTS"] = "wearers"
        if reload_every:
            desktop.env["KESTROV_TEST_LABEL_RELOAD_EVERY"] = str(reload_every)
        proc = desktop._spawn([app, "--simulate", *(["--autostart"] if tray else [])], stdout=subprocess.DEVNULL)
        web = wait_for("the web process", lambda: shell_e2e.web_processes(proc.pid), timeout=60)
        samples = []
        # The probe gives up on a label after 5 s: far longer without one is a stall, or a build
        # without the test hooks, which never starts.
        last, last_change = 0, time.monotonic()
        while True:
            done, finished = labels_done(out)
            if finished:
                break
            if done != last:
                last, last_change = done, time.monotonic()
            elif time.monotonic() - last_change > (FIRST_LABEL_BOUND if done == 0 else STALL_BOUND):
                raise AssertionError(f"the labels stopped at {done} of {labels}")
            # A reloaded page's process (after a crash) is a new one: follow it, as the user's memory does.
            web = shell_e2e.web_processes(proc.pid) or web
            figures = [uss_kib(pid) for pid in web]
            own = uss_kib(proc.pid)
            if done and own is not None and None not in figures:
                samples.append((done, sum(figures), own))
            time.sleep(SAMPLE_EVERY)
        with open(out) as f:
            times = f.read().split()[:-1]
        return samples, times
    finally:
        desktop.close()


def at(samples, labels, column):
    """The figure after this many labels: the median over the span before it."""
    near = [s[column] for s in samples if labels - CHECKPOINT_SPAN < s[0] <= labels]
    if not near:
        raise AssertionError(f"no samples near {labels} labels")
    return statistics.median(near)


def slope_per_1000(samples, start, column):
    """Least-squares growth in KiB per 1,000 labels from start on."""
    points = [(s[0], s[column]) for s in samples if s[0] >= start]
    mean_x = statistics.fmean(p[0] for p in points)
    mean_y = statistics.fmean(p[1] for p in points)
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    return 1000 * sum((x - mean_x) * (y - mean_y) for x, y in points) / spread if spread else 0.0


def summary(lead, samples, times, start, end):
    web_start, web_end = at(samples, start, 1), at(samples, end, 1)
    own_start, own_end = at(samples, start, 2), at(samples, end, 2)
    per_1000 = (web_end - web_start) / ((end - start) / 1000)
    painted = [float(t) for t in times if t != "lost"]
    lost = len(times) - len(painted)
    mib = measure_shell.mib
    return (f"{lead}: {per_1000:.0f} KiB per 1,000 labels "
            f"(goal: at most {GOAL_KIB_PER_1000} KiB, i.e. 2 MiB over 10,000; fitted over the run "
            f"{slope_per_1000(samples, start, 1):.0f} KiB): written private memory {mib(web_start):.1f} MiB after {start:,} labels, "
            f"{mib(web_end):.1f} MiB after {end:,}; the app's own process {mib(own_start):.1f} -> "
            f"{mib(own_end):.1f} MiB; gesture to label p50 {statistics.median(painted):.1f} ms, "
            f"p95 {measure_shell.percentile(painted, 0.95):.1f} ms{f', {lost} never painted' if lost else ''}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--before", help="an earlier build of the app, soaked side by side with --app")
    parser.add_argument("--from", dest="start", type=int, default=2000, help="the first checkpoint, in labels")
    parser.add_argument("--labels", type=int, default=12000, help="the last checkpoint and the run's length")
    parser.add_argument("--tray", action="store_true", help="in the tray: the main window's page never loads")
    parser.add_argument("--texts", choices=["both", *TEXTS], default="both",
                        help="never-seen texts, a wearer's labels, or both side by side")
    parser.add_argument("--reload-every", type=int, default=0,
                        help="the probe loads the label page again every so many labels, once the last has gone")
    parser.add_argument("--samples", help="a file to write every sample to (labels, web and app written private memory in KiB)")
    args = parser.parse_args()
    if args.start < CHECKPOINT_SPAN or args.labels <= args.start:
        parser.error(f"--from must be at least {CHECKPOINT_SPAN} and below --labels")

    kinds = list(TEXTS) if args.texts == "both" else [args.texts]
    builds = {}
    for kind in kinds:
        builds[f"web process growth under {TEXTS[kind]}"] = (args.app, kind, "")
        if args.before:
            builds[f"the earlier build's web process growth under {TEXTS[kind]}"] = (args.before, kind, ".before")
    results, failures = {}, {}

    def run(name, build):
        app, kind, _ = build
        try:
            results[name] = soak(app, args.labels, args.tray, kind, args.reload_every)
        except AssertionError as error:
            failures[name] = error

    # Side by side: both meet the same machine at the same time.
    threads = [threading.Thread(target=run, args=item) for item in builds.items()]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for name in builds:
        if name in failures:
            print(f"{name}: no figures ({failures[name]}; a build without -DKESTROV_TEST_HOOKS=ON sends none)")
            continue
        samples, times = results[name]
        print(summary(name, samples, times, args.start, args.labels))
        if args.samples:
            _, kind, suffix = builds[name]
            with open(f"{args.samples}.{kind}{suffix}", "w") as f:
                f.writelines(f"{labels} {web} {own}\n" for labels, web, own in samples)


if __name__ == "__main__":
    main()
