#!/usr/bin/env python3
"""Figures of the desktop shell, beside a bare WebKitGTK window: time to the
main window, memory after idling, processor time while idle."""

import argparse
import os
import statistics
import subprocess
import time

import shell_e2e
from shell_e2e import Desktop, wait_for

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
TICKS = os.sysconf("SC_CLK_TCK")


def family(pid):
    """The process and every descendant (the web and network processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def memory_kib(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / TICKS


def mapped(desktop, title):
    tree = desktop.run(["xwininfo", "-root", "-tree"]).stdout
    for line in tree.splitlines():
        if f'"{title}":' in line:
            wid = line.split()[0]
            if desktop.is_mapped(wid):
                return wid
    return None


def time_to_window(argv, title, runs):
    times = []
    for _ in range(runs):
        desktop = Desktop()
        try:
            start = time.monotonic()
            desktop._spawn(argv, stdout=subprocess.DEVNULL)
            wait_for("the window", lambda: mapped(desktop, title), timeout=30, step=0.01)
            times.append(time.monotonic() - start)
        finally:
            desktop.close()
    return statistics.median(times)


def idle_figures(argv, title, idle, cpu_window):
    desktop = Desktop()
    try:
        proc = desktop._spawn(argv, stdout=subprocess.DEVNULL)
        wait_for("the window", lambda: mapped(desktop, title), timeout=30)
        time.sleep(idle)
        pids = family(proc.pid)
        rss, pss = memory_kib(pids)
        cpu_before = cpu_seconds(pids)
        time.sleep(cpu_window)
        cpu = cpu_seconds(family(proc.pid)) - cpu_before
        return rss, pss, cpu, len(pids)
    finally:
        desktop.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=30)
    parser.add_argument("--cpu-window", type=float, default=60)
    args = parser.parse_args()
    shell_e2e.ARGS = args

    app_start = time_to_window([args.app], "Kestrov Companion", args.runs)
    floor_start = time_to_window([args.floor], "WebKit floor", args.runs)
    print(f"start to window mapped (median of {args.runs}): app {app_start * 1000:.0f} ms, "
          f"bare WebKitGTK {floor_start * 1000:.0f} ms")

    app = idle_figures([args.app], "Kestrov Companion", args.idle, args.cpu_window)
    floor = idle_figures([args.floor], "WebKit floor", args.idle, 0)
    print(f"memory after {args.idle:.0f} s idle: app {app[0] / 1024:.1f} MiB RSS, {app[1] / 1024:.1f} MiB PSS "
          f"({app[3]} processes); bare WebKitGTK {floor[0] / 1024:.1f} MiB RSS, {floor[1] / 1024:.1f} MiB PSS "
          f"({floor[3]} processes); ratio RSS {app[0] / floor[0]:.2f}, PSS {app[1] / floor[1]:.2f}")
    print(f"processor time over {args.cpu_window:.0f} s idle: app {app[2] * 1000:.0f} ms")


if __name__ == "__main__":
    main()
