#!/usr/bin/env python3
"""Figures of the desktop shell, beside a bare WebKitGTK window: time to the
main window, memory after idling, processor time while idle."""

import argparse
import os
import statistics
import struct
import subprocess
import time

import shell_e2e
from shell_e2e import Desktop, wait_for

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
TICKS = os.sysconf("SC_CLK_TCK")


def family(pid):
    """The process and every descendant (the web and network processes)."""
    children = {}
    for child, (_, parent) in shell_e2e.processes().items():
        children.setdefault(parent, []).append(child)
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def process_memory_kib(pid):
    """(name, PSS, USS) of one process; USS is its private memory, PSS adds its share of what it shares."""
    figures = {}
    with open(f"/proc/{pid}/comm") as f:
        name = f.read().strip()
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss", "Private_Clean", "Private_Dirty"):
                figures[key] = int(rest.split()[0])
    return name, figures["Pss"], figures["Private_Clean"] + figures["Private_Dirty"]


def memory_kib(pids):
    """Total RSS and PSS, and (name, PSS, USS) per process."""
    rss = pss = 0
    each = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
            figures = process_memory_kib(pid)
        except (OSError, KeyError):
            continue
        pss += figures[1]
        each.append(figures)
    return rss, pss, each


PRESENT = 1 << 63
FRAME = (1 << 55) - 1


def resident_frames(pid):
    """The physical frames of the process's resident pages (empty without the right to read them)."""
    spans = []
    with open(f"/proc/{pid}/smaps") as f:
        span = None
        for line in f:
            head = line.split(None, 1)[0]
            if not head.endswith(":"):
                span = tuple(int(x, 16) for x in head.split("-"))
            elif head == "Rss:" and int(line.split()[1]) > 0:
                spans.append(span)
    frames = set()
    with open(f"/proc/{pid}/pagemap", "rb") as f:
        for start, end in spans:
            f.seek(start // PAGE_SIZE * 8)
            for (entry,) in struct.iter_unpack("Q", f.read((end - start) // PAGE_SIZE * 8)):
                if entry & PRESENT and entry & FRAME:
                    frames.add(entry & FRAME)
    return frames


def footprint_kib(pids):
    """The memory the processes hold together, each page once however many of them map it: unlike PSS it
    doesn't shrink when other processes share their libraries. None without root (the kernel hides frames)."""
    frames = set()
    for pid in pids:
        try:
            frames |= resident_frames(pid)
        except OSError:
            continue
    return len(frames) * PAGE_SIZE // 1024 if frames else None


# The big libraries our processes share: another process mapping them takes a
# share of their pages and makes our PSS look smaller.
SHARED_LIBRARIES = ("libwebkit2gtk", "libjavascriptcoregtk", "libLLVM")


def foreign_sharers(own):
    """Processes outside own that map one of SHARED_LIBRARIES, as (pid, name)."""
    found = []
    for pid, (name, _) in shell_e2e.processes().items():
        if pid in own:
            continue
        try:
            with open(f"/proc/{pid}/maps") as f:
                maps = f.read()
        except OSError:
            continue
        if any(library in maps for library in SHARED_LIBRARIES):
            found.append((pid, name))
    return found


def per_process(each):
    return ", ".join(f"{name} {mib(pss):.1f} PSS / {mib(uss):.1f} USS" for name, pss, uss in each)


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


def time_to_window(argv, title, runs, env=None):
    times = []
    for _ in range(runs):
        desktop = Desktop()
        try:
            desktop.env.update(env or {})
            start = time.monotonic()
            desktop._spawn(argv, stdout=subprocess.DEVNULL)
            wait_for("the window", lambda: mapped(desktop, title), timeout=30, step=0.01)
            times.append(time.monotonic() - start)
        finally:
            desktop.close()
    return statistics.median(times)


def tray_to_window(app, watcher, runs, settle, settings=None):
    """Started in the tray; the time from the tray icon's activation to the window on screen."""
    times = []
    for _ in range(runs):
        desktop = Desktop()
        try:
            if settings:
                desktop.write_settings(settings)
            tray = desktop._spawn([watcher], stdout=subprocess.PIPE)
            assert tray.stdout.readline().decode().strip() == "ready"
            desktop._spawn([app, "--autostart"], stdout=subprocess.DEVNULL)
            service, path = tray.stdout.readline().decode().split()
            time.sleep(settle)
            start = time.monotonic()
            desktop.gdbus(service, path, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
            wait_for("the window", lambda: mapped(desktop, "Kestrov Companion"), timeout=30, step=0.01)
            times.append(time.monotonic() - start)
        finally:
            desktop.close()
    return statistics.median(times)


def idle_figures(argv, title, idle, cpu_window, env=None, tray_host=None, settings=None):
    """Memory after idling, and processor time over a further window; title None: no window to wait for.
    With a tray host the app's icon goes to it, as on a desktop, rather than to GTK's own fallback."""
    desktop = Desktop()
    try:
        desktop.env.update(env or {})
        if settings:
            desktop.write_settings(settings)
        if tray_host:
            host = desktop._spawn([tray_host], stdout=subprocess.PIPE)
            assert host.stdout.readline().decode().strip() == "ready"
        proc = desktop._spawn(argv, stdout=subprocess.DEVNULL)
        if title:
            wait_for("the window", lambda: mapped(desktop, title), timeout=30)
        time.sleep(idle)
        pids = family(proc.pid)
        rss, pss, each = memory_kib(pids)
        footprint = footprint_kib(pids)
        # The test's own X server maps Mesa's LLVM, as a desktop's does.
        others = foreign_sharers(set(pids) | {p.pid for p in desktop.procs})
        if others:
            print(f"warning: other processes map WebKit or LLVM on this machine "
                  f"({', '.join(f'{name} {pid}' for pid, name in others)}); they share pages with these "
                  f"and make PSS look smaller")
        cpu_before = cpu_seconds(pids)
        time.sleep(cpu_window)
        cpu = cpu_seconds(family(proc.pid)) - cpu_before
        return rss, pss, cpu, len(pids), each, footprint
    finally:
        desktop.close()


LABELS_OFF = {"feedback": False}

# The drawing settings the app gives itself before GTK starts.
APP_DRAWING = {"GDK_GL": "disable", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}

OWN_THREADS = ("kestrov-ble", "key-clicks", "feedback")


def thread_switches(pid):
    """Context switches of each of the program's own named threads: a wake-up is one or more."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            total = int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])
        except (OSError, KeyError, ValueError):
            continue
        if name in OWN_THREADS:
            counts[f"{name}/{tid}"] = total
    return counts


def idle_wakeups(app, settle, window):
    """Started in the tray with a connected, quiet simulated Kestrov: wake-ups per second of our threads."""
    desktop = Desktop()
    try:
        desktop.env["KESTROV_TEST_QUIET_SIMULATOR"] = "1"
        proc = desktop.start_app("--autostart", "--simulate")
        wait_for("the simulated Kestrov", lambda: "connected to " in desktop.log_text(), timeout=30)
        time.sleep(settle)
        before = thread_switches(proc.pid)
        time.sleep(window)
        after = thread_switches(proc.pid)
        return {name: (after.get(name, count) - count) / window for name, count in before.items()}
    finally:
        desktop.close()


def label_latency(app, labels):
    """Gesture to label: from the simulated Kestrov's notification to the label's paint, in ms."""
    desktop = Desktop()
    try:
        out = os.path.join(desktop.home, "label-latency.txt")
        desktop.env["KESTROV_TEST_LABEL_LATENCY"] = f"{labels}:{out}"
        desktop.start_app("--autostart", "--simulate")

        def lines():
            if not os.path.exists(out):
                return None
            with open(out) as f:
                found = f.read().split()
            return found if found and found[-1] == "done" else None

        times = wait_for("the labels", lines, timeout=60 + labels)[:-1]
        if os.environ.get("MEASURE_VERBOSE"):
            print(times)
        lost = times.count("lost")
        return [float(t) for t in times if t != "lost"], lost
    finally:
        desktop.close()


def empty_window(args):
    """A bare window with an empty page, drawn as the app draws: the least an app on this WebKit holds."""
    return idle_figures([args.floor], "WebKit floor", args.idle, 0, env=APP_DRAWING)


def labelled_tray(args, app=None):
    """The app in the tray with On-screen feedback on and the simulated Kestrov connected, whose events
    bring up labels every few seconds."""
    return idle_figures([app or args.app, "--autostart", "--simulate"], None, args.idle, 0, tray_host=args.watcher)


def tray_ratio_line(pairs):
    """pairs: (empty window, labelled tray) figures, each pair measured one after the other. Other
    processes come and go between runs and move PSS by several MiB, so the ratio is the median over pairs."""
    ratios = [tray[1] / empty[1] for empty, tray in pairs]
    line = (f"tray with labels vs bare WebKit window: {statistics.median(ratios):.2f}x PSS (goal: at most 1.05x), "
            f"median of {len(pairs)} pairs ({', '.join(f'{r:.2f}' for r in ratios)})")
    counted = [(empty[5], tray[5]) for empty, tray in pairs if empty[5] and tray[5]]
    if counted:
        line += (f"; counting each page once, whoever else maps it: "
                 f"{statistics.median(t / e for e, t in counted):.2f}x "
                 f"({mib(statistics.median(t for _, t in counted)):.1f} MiB beside "
                 f"{mib(statistics.median(e for e, _ in counted)):.1f} MiB)")
    return line


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def mib(kib):
    return kib / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--pages", required=True, help="the built pages, for the bare window to show")
    parser.add_argument("--watcher", required=True, help="the stand-in tray host")
    parser.add_argument("--before", help="an earlier build of the app, for the tray figure's ratio")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--labels", type=int, default=201, help="the first after start, then the warm ones")
    parser.add_argument("--idle", type=float, default=30)
    parser.add_argument("--cpu-window", type=float, default=60)
    parser.add_argument("--ratio-pairs", type=int, default=3,
                        help="empty window and labelled tray, measured in turn, for the tray's ratio")
    parser.add_argument("--tray-ratio-only", action="store_true", help="only the tray's ratio to the empty window")
    args = parser.parse_args()
    args.ratio_pairs = max(1, args.ratio_pairs)
    shell_e2e.ARGS = args
    floor = [args.floor, args.pages]
    floor_title = "WebKit floor"

    if args.tray_ratio_only:
        pairs = [(empty_window(args), labelled_tray(args)) for _ in range(args.ratio_pairs)]
        empty, tray = pairs[-1]
        print(f"bare WebKitGTK window with an empty page: {mib(empty[1]):.1f} MiB PSS: {per_process(empty[4])}")
        print(f"tray with labels: {mib(tray[1]):.1f} MiB PSS: {per_process(tray[4])}")
        print(tray_ratio_line(pairs))
        return

    floor_start = time_to_window(floor, floor_title, args.runs)
    app_start = time_to_window([args.app], "Kestrov Companion", args.runs)
    tray_show = tray_to_window(args.app, args.watcher, args.runs, settle=3)
    # With the labels off no page runs until the window shows: its first show starts WebKit's processes.
    tray_show_unlabelled = tray_to_window(args.app, args.watcher, args.runs, settle=3, settings=LABELS_OFF)
    print(f"bare WebKitGTK window, start to mapped (median of {args.runs}): {floor_start * 1000:.0f} ms")
    print(f"start to window mapped: {app_start * 1000:.0f} ms, {app_start / floor_start:.2f}x the bare window "
          f"(goal at most 1.2x)")
    print(f"tray to window mapped, first show: {tray_show * 1000:.0f} ms, {tray_show / floor_start:.2f}x the bare "
          f"window's start (goal at most 1.2x); with On-screen feedback off {tray_show_unlabelled * 1000:.0f} ms, "
          f"{tray_show_unlabelled / floor_start:.2f}x")

    floor_idle = idle_figures(floor, floor_title, args.idle, args.cpu_window)
    # No page of ours and no device: what WebKit itself holds for one window here.
    empty_floor = empty_window(args)
    # Memory in the tray as after a log-in, with the simulated Kestrov connected; processor time
    # without a device, whose events would wake the app.
    tray = labelled_tray(args)
    pairs = [(empty_floor, tray)] + [(empty_window(args), labelled_tray(args)) for _ in range(args.ratio_pairs - 1)]
    tray_unlabelled = idle_figures([args.app, "--autostart", "--simulate"], None, args.idle, 0,
                                   tray_host=args.watcher, settings=LABELS_OFF)
    tray_cpu = idle_figures([args.app, "--autostart"], None, args.idle, args.cpu_window, tray_host=args.watcher)[2]
    shown = idle_figures([args.app], "Kestrov Companion", args.idle, 0, tray_host=args.watcher)
    print(f"bare WebKitGTK window showing the pages, after {args.idle:.0f} s: {mib(floor_idle[1]):.1f} MiB PSS: "
          f"{per_process(floor_idle[4])}")
    print(f"bare WebKitGTK window with an empty page, drawn as the app draws, after {args.idle:.0f} s: "
          f"{mib(empty_floor[1]):.1f} MiB PSS, the least an app on this WebKit holds: {per_process(empty_floor[4])}")
    line = (f"tray idle after {args.idle:.0f} s (--autostart --simulate): {mib(tray[1]):.1f} MiB PSS in all "
            f"(goal at most 110 MiB; {mib(tray[1] - empty_floor[1]):+.1f} MiB beside the empty window): "
            f"{per_process(tray[4])}")
    if args.before:
        before = labelled_tray(args, app=args.before)
        line += (f"; {tray[1] / before[1]:.2f}x the earlier build's {mib(before[1]):.1f} MiB "
                 f"({per_process(before[4])}) (goal at most 0.6x)")
    print(line)
    print(tray_ratio_line(pairs))
    print(f"tray idle with On-screen feedback off: {mib(tray_unlabelled[1]):.1f} MiB PSS in all (goal at most "
          f"110 MiB): {per_process(tray_unlabelled[4])}")
    print(f"window open after {args.idle:.0f} s: {mib(shown[1]):.1f} MiB PSS, "
          f"{shown[1] / floor_idle[1]:.2f}x the bare window (goal at most 1.05x): {per_process(shown[4])}")
    print(f"processor time over {args.cpu_window:.0f} s idle: app in the tray {tray_cpu * 1000:.0f} ms, "
          f"bare window {floor_idle[2] * 1000:.0f} ms")

    try:
        times, lost = label_latency(args.app, args.labels)
    except AssertionError:
        print("gesture to label painted: no figures (the app needs -DKESTROV_TEST_HOOKS=ON)")
        times, lost = [], 0
    if times:
        warm = times[1:]
        print(f"gesture to label painted, first after start: {times[0]:.1f} ms (goal at most 150 ms); "
              f"warm over {len(warm)}: p50 {statistics.median(warm):.1f} ms, p95 {percentile(warm, 0.95):.1f} ms "
              f"(goal p95 at most 33 ms){f'; {lost} never painted' if lost else ''}")

    try:
        rates = idle_wakeups(args.app, settle=5, window=args.idle)
    except AssertionError:
        print("wake-ups of our threads: no figures (the app needs -DKESTROV_TEST_HOOKS=ON)")
        return
    worst = max(rates.values(), default=0.0)
    detail = ", ".join(f"{name.split('/')[0]} {rate:.2f}" for name, rate in sorted(rates.items()))
    print(f"wake-ups per second of our threads in the tray, quiet connected Kestrov: {worst:.2f} at most "
          f"({detail}) (goal: 0.2 for kestrov-ble, whose link checks the connection every 5 s; 0 for the others)")


if __name__ == "__main__":
    main()
