#!/usr/bin/env python3
"""The pages of the real kestrov-companion.exe under wine, through our
WebView2 loader (tests/windows/standins/webview2): starts the program in the
tray with the simulated Kestrov, asks for its window, lets the scripted page
play, then reads what the loader recorded. Prints "PASS name" or
"FAIL name: why" for each scenario; ends with status 1 when any failed.

Usage: page_scenarios.py WINE PROGRAM_FOLDER SCRIPTS_FOLDER WORK_FOLDER
SCRIPTS_FOLDER holds pages.json, the pages' whole script, and
refused-controller.json, a start whose main window's first view fails.
The wine prefix, display and the program's test settings come from the environment."""
import json
import os
import subprocess
import sys
import time

# Only a guard against a program that never gets there: every wait ends on a state.
BOUND_SECONDS = 240

wine, folder, scripts, work = sys.argv[1:5]
exe = os.path.join(folder, "kestrov-companion.exe")
record_file = os.path.join(work, "webview2-record.jsonl")
results = []
program = None


def report(name, why=None):
    results.append(why is None)
    print(f"PASS {name}" if why is None else f"FAIL {name}: {why}", flush=True)


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], capture_output=True, text=True, check=True).stdout.strip()


def lines():
    try:
        with open(record_file, encoding="utf-8") as file:
            return [json.loads(line) for line in file if line.strip()]
    except FileNotFoundError:
        return []


def wait_for(test, what):
    until = time.monotonic() + BOUND_SECONDS
    while time.monotonic() < until:
        found = [line for line in lines() if test(line)]
        if found:
            return found[0]
        if program.poll() is not None:
            break
        time.sleep(0.1)
    print(f"  no {what} in the record (the program {'ended' if program.poll() is not None else 'runs on'})")
    return None


def run(*args):
    return subprocess.run([wine, exe, *args], capture_output=True, text=True, timeout=120).returncode


def page_lines(page, key=None):
    return [line for line in lines() if line.get("page") == page and (key is None or key in line)]


def step_line(page, name, key):
    for line in page_lines(page, key):
        if line.get("name") == name:
            return line
    return None


def start(script_file):
    global program
    if os.path.exists(record_file):
        os.remove(record_file)
    env = dict(os.environ)
    env["KESTROV_WEBVIEW2_STANDIN_RECORD"] = windows_path(record_file)
    env["KESTROV_WEBVIEW2_STANDIN_SCRIPT"] = windows_path(script_file)
    program = subprocess.Popen([wine, exe, "--simulate", "--autostart"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)


def stop():
    run("quit")
    try:
        program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()


# A first view that fails: the window asked for again gets its page.
start(os.path.join(scripts, "refused-controller.json"))
try:
    wait_for(lambda l: l.get("scriptDone") == "overlay.html", "label page's end")
    run("show")
    refused = wait_for(lambda l: "refusedController" in l, "refused controller")
    if refused:
        run("show")
    again = wait_for(lambda l: l.get("scriptDone") == "index.html", "main page after asking again")
    report("the window asked for again after its view failed gets its page",
           None if refused and again else "no page the second time")
finally:
    stop()

# The browser ends while the main window's view is on its way: the late
# controller of the ended browser is closed, and the window's page comes in the new one.
start(os.path.join(scripts, "ended-while-creating.json"))
try:
    wait_for(lambda l: l.get("waiting", {}).get("await") == "heldController", "label page waiting for the main view")
    run("show")
    late = wait_for(lambda l: "heldControllerDone" in l, "late controller")
    main = wait_for(lambda l: l.get("scriptDone") == "index.html", "main page in the new browser")
    wait_for(lambda l: l.get("scriptDone") == "overlay.html again", "label page in the new browser")
finally:
    stop()
record = lines()
closed = late and any(l.get("view") == late["view"] and l.get("closed") for l in record)
unloaded = next((l for l in record if "unloaded" in l), None)
late_faults = [l["fault"] for l in record if "fault" in l]
report("a view of a browser that ended is closed, the window's page comes in the new one",
       None if closed and main and unloaded and unloaded["live"].get("controller") == 2 and not late_faults
       else f"late controller closed: {bool(closed)}, main page: {bool(main)}, "
            f"controllers at the end: {unloaded and unloaded['live'].get('controller')}; {'; '.join(late_faults[:3])}")

script = json.load(open(os.path.join(scripts, "pages.json"), encoding="utf-8"))
start(os.path.join(scripts, "pages.json"))
try:
    overlay_done = wait_for(lambda l: l.get("scriptDone") == "overlay.html", "label page's end")
    main_before = page_lines("index.html")
    shown = run("show") == 0 and wait_for(lambda l: l.get("page") == "index.html" and "loaded" in l, "main page")
    waiting = wait_for(lambda l: l.get("page") == "index.html" and l.get("waiting", {}).get("await") == "resumed",
                       "wait for the window to show again")
    if waiting:
        run("show")
    for name in [key for key in script if key.startswith("index.html")] + [key for key in script if key != "overlay.html"]:
        wait_for(lambda l, name=name: l.get("scriptDone") == name, f"end of the script {name}")
finally:
    stop()

record = lines()
views = {line["view"]: line["page"] for line in record if "loaded" in line}
by_view = lambda page: [line for line in record if views.get(line.get("view")) == page]

# The window's page exists once the window is asked for, not before.
if main_before:
    report("the main window's page waits until the window is asked for", f"made at start: {main_before[0]}")
elif not shown:
    report("the window shown when asked", "no main page after `kestrov-companion show`")
else:
    report("the window shown when asked")

environment = next((line for line in record if "environment" in line), None)
browser_ended = [line for line in record if "browserExited" in line]
if not environment:
    report("one environment in a single-threaded apartment", "none made")
elif not environment["singleThreadedApartment"] or environment["browserFolder"]:
    report("one environment in a single-threaded apartment", json.dumps(environment))
elif sum(1 for line in record if "environment" in line) != 1 + len(browser_ended):
    report("one environment in a single-threaded apartment", "made more than once for one browser")
else:
    report("one environment in a single-threaded apartment")

for page in ("index.html", "overlay.html"):
    served = page_lines(page, "served")
    bad = [line for line in served if line.get("status") != 200 or not line.get("type")]
    unfiltered = page_lines(page, "unfiltered")
    documents = [line for line in served if line["document"]]
    if not documents or bad or unfiltered:
        report(f"{page}: every file answered by the program", json.dumps((bad or unfiltered or [None])[0]))
    else:
        report(f"{page}: every file answered by the program")

for key, steps in script.items():
    page = key.split(" ")[0]
    for step in steps:
        if "call" not in step or "from" in step:
            continue
        name = f"{page}: {step['name']} answered"
        answer = step_line(page, step["name"], "answered")
        want = step.get("ok", True)
        if not answer:
            report(name, "no answer posted back")
        elif answer["ok"] != want:
            report(name, f"ok {answer['ok']}, expected {want}: {json.dumps(answer['value'])[:200]}")
        else:
            report(name)

unexpected = [line for line in record if "unexpectedAnswer" in line or "unexpectedMessage" in line]
report("no answer to a call that wasn't made", json.dumps(unexpected[0]) if unexpected else None)

foreign = [line for line in record if "answeredForeign" in line]
sent = [line for line in record if "sentForeign" in line]
if not sent:
    report("a message from a foreign origin is dropped", "the script sent none")
else:
    report("a message from a foreign origin is dropped", json.dumps(foreign[0]) if foreign else None)

for line in [l for l in record if "navigation" in l]:
    report(f"{line['page']}: navigation to {line['navigation']} refused",
           None if line["cancelled"] else "the page was let go")
for line in [l for l in record if "newWindow" in l]:
    ok = line["handled"] and not line["givenWindow"]
    report(f"{line['page']}: new window for {line['newWindow']} refused", None if ok else json.dumps(line))

crashed = [l for l in record if l.get("crashed") in ("render", "unresponsive")]
recovered = [l for l in record if "recovered" in l]
if not crashed:
    report("the renderer crash recovered", "the script crashed nothing")
else:
    report("the renderer crash recovered", None if len(recovered) == len(crashed) else "the page wasn't loaded again")

if browser_ended:
    # Every view of the ended browser let go of, then each page made again in a new one.
    earlier = [l["earlierEnvironments"] for l in record if "earlierEnvironments" in l]
    after = record[record.index(browser_ended[0]):]
    again = {l["page"] for l in after if "loaded" in l and l["document"]}
    if earlier[-1:] != [0]:
        report("the ended browser's views are let go of", f"{earlier[-1:]} earlier environments alive at the new start")
    else:
        report("the ended browser's views are let go of")
    report("after the browser ended, both pages come again",
           None if again == {"index.html", "overlay.html"} else f"loaded again: {sorted(again)}")

label_page = [l for l in record if l.get("page") == "overlay.html" and "loaded" in l and l["document"]]
report("the label window's page loaded", None if label_page and overlay_done else "no label page")

main_view = by_view("index.html")
hidden = next((i for i, l in enumerate(main_view) if l.get("visible") is False), None)
suspend = next((i for i, l in enumerate(main_view) if "trySuspend" in l), None)
if hidden is None or suspend is None:
    report("the hidden main window's page is suspended", "no TrySuspend once hidden")
elif suspend < hidden or not main_view[suspend]["trySuspend"]:
    report("the hidden main window's page is suspended", "TrySuspend asked while the view was visible")
else:
    report("the hidden main window's page is suspended")
resumed = [l for l in main_view if l.get("resume") and l.get("wasSuspended")]
shown_again = [l for l in main_view if l.get("visible") is True]
report("shown again, the main window's page resumes",
       None if resumed and shown_again else "no Resume when the window showed again")

levels = [l["memoryLevel"] for l in by_view("overlay.html") if "memoryLevel" in l]
if not levels or levels[0] != "low":
    report("the label view runs at a low memory target while empty", f"levels {levels}")
elif "normal" not in levels or levels[-1] != "low" and not step_line("overlay.html", "low again once the label goes", "reached"):
    report("the label view runs at a low memory target while empty", f"levels {levels}: not normal while a label showed")
else:
    report("the label view runs at a low memory target while empty")
main_levels = [l for l in main_view if "memoryLevel" in l]
report("the main window's page keeps its memory target", json.dumps(main_levels[0]) if main_levels else None)

faults = [l["fault"] for l in record if "fault" in l]
report("every call on the UI thread, no reference given back twice", "; ".join(faults[:5]) if faults else None)
held = [l for l in record if "heldAfterRelease" in l]
report("the program keeps no handler the runtime let go of", json.dumps(held[0]) if held else None)
transient = ("args", "request", "response")
for line in [l for l in record if "scriptDone" in l or "unloaded" in l]:
    where = line.get("page", "the end")
    kept = {k: v for k, v in line["live"].items() if any(k.endswith(t) for t in transient) and v != 0}
    report(f"{where}: no event argument, request or response kept", json.dumps(kept) if kept else None)

sys.exit(0 if all(results) else 1)
