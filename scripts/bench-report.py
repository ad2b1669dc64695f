#!/usr/bin/env python3
"""Runs the benchmarks of a build and writes docs/performance.md with a table
of every figure and its goal, and the plots in docs/images/.

Usage: scripts/bench-report.py BUILD_DIR

The machine's load is noted before and after the runs: ratios are measured
within one run, so they hold on a busy machine better than times do, but a
figure taken while other work kept every core busy says so in the document.
"""
import datetime
import json
import os
import platform
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")  # no display: the plots go to files
import matplotlib.pyplot as plt  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = os.path.join(ROOT, "docs")
IMAGES = os.path.join(DOCS, "images")


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def run(build, name, extra=()):
    """The benchmarks of bench_NAME as a list of result dictionaries."""
    program = os.path.join(build, "bench", "bench_" + name)
    print("running", os.path.relpath(program, ROOT), flush=True)
    out = subprocess.run([program, "--benchmark_format=json", *extra], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    results = json.loads(out)["benchmarks"]
    for r in results:
        if r.get("error_occurred"):
            sys.exit("%s: %s" % (r["name"], r.get("error_message", "failed")))
    return results


def pick(results, prefix):
    return [r for r in results if r["name"].startswith(prefix)]


def one(results, prefix):
    found = pick(results, prefix)
    if len(found) != 1:
        sys.exit("expected one benchmark named %s, found %d" % (prefix, len(found)))
    return found[0]


def grouped(number):
    return "{:,}".format(int(number)).replace(",", " ")


def fmt(value, digits=3):
    if value is None:
        return "—"
    if abs(value) >= 100:
        return "%.0f" % value
    return ("%%.%dg" % digits) % value


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, value, goal="—", met=None, unit="", digits=3):
        verdict = "" if met is None else (" ✓" if met else " ✗")
        shown = fmt(value, digits) + ((" " + unit) if unit else "")
        self.rows.append((figure, shown + verdict, goal))

    def markdown(self):
        lines = ["| Figure | Measured | Goal |", "|---|---|---|"]
        lines += ["| %s | %s | %s |" % row for row in self.rows]
        return "\n".join(lines)


def plot_activation(kr60, kr40, path):
    fig, axes = plt.subplots(1, 2, figsize=(10, 4))
    for ax, rows, title, limit in (
            (axes[0], kr60, "KR60 on the simulated CAN bus (125 kbit/s)", "bus time of its frames and answers"),
            (axes[1], kr40, "KR40 on the simulated serial line (9600 bit/s)", "wire time of its bytes and answers")):
        pins = [r["pins"] for r in rows]
        ax.plot(pins, [r["activation_ms"] for r in rows], "o-", label="activation")
        ax.plot(pins, [r["bus_ms"] if "bus_ms" in r else r["wire_ms"] for r in rows], "s--", label=limit)
        ax.set_title(title, fontsize=10)
        ax.set_xlabel("pins in the pattern")
        ax.set_ylabel("ms")
        ax.set_xlim(left=0)
        ax.set_ylim(bottom=0)
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def plot_pinfile(rows, path):
    fig, ax = plt.subplots(figsize=(6, 4))
    pins = [r["pins"] for r in rows]
    ax.plot(pins, [r["load_ms"] for r in rows], "o-", label="loading the pin file")
    ax.plot(pins, [r["plain_ms"] for r in rows], "s--", label="reading and splitting it (the floor)")
    ax.plot(pins, [3 * r["plain_ms"] for r in rows], ":", color="grey", label="the goal: 3 times the floor")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_title("KR60 pin file load time", fontsize=10)
    ax.set_xlabel("pins in the file")
    ax.set_ylabel("ms")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    os.makedirs(IMAGES, exist_ok=True)
    load_before = load_average()
    started = datetime.datetime.now(datetime.timezone.utc)

    pinfile = run(build, "pinfile")
    serial = run(build, "serial")
    can = run(build, "can")
    document = run(build, "document")
    start = run(build, "start")
    interlock = run(build, "interlock")
    load_after = load_average()

    t = Table()
    loads = sorted(pick(pinfile, "BM_LoadPinFile/"), key=lambda r: r["pins"])
    for r in loads:
        if r["pins"] in (10000, 100000):
            t.add("Pin file load, %s pins: time against a plain read-and-split (`ratio`)" % grouped(r["pins"]),
                  r["ratio"], "≤ 3", r["ratio"] <= 3)
            t.add("… the same in CPU time (`cpu_ratio`)", r["cpu_ratio"], "—")
        if r["pins"] == 100000:
            t.add("Pin file load, 100 000 pins: time", r["load_ms"], "—", unit="ms")
            t.add("Pin file load, 100 000 pins: peak heap against the file's size (`peak_to_file`)",
                  r["peak_to_file"], "< 4", r["peak_to_file"] < 4)
    kr40 = sorted(pick(serial, "BM_ActivateKR40Pattern/"), key=lambda r: r["pins"])
    big40 = kr40[-1]
    t.add("KR40 activation, %d pins: host CPU share while waiting (`host_cpu_share`)" % big40["pins"],
          big40["host_cpu_share"], "≤ 0.02", big40["host_cpu_share"] <= 0.02)
    t.add("KR40 activation, %d pins: time against the wire time of bytes and answers "
          "(`wire_ratio_with_answers`)" % big40["pins"],
          big40["wire_ratio_with_answers"], "≤ 1.03", big40["wire_ratio_with_answers"] <= 1.03, digits=4)
    floor40 = one(serial, "BM_KR40LineFloor/")
    t.add("… the same bytes from the plainest host (write and poll) to the same bench: this machine's floor",
          floor40["wire_ratio_with_answers"], "—", digits=4)
    kr60 = sorted([r for r in pick(can, "BM_KR60ActivationRoundTrips/timing:1/")], key=lambda r: r["pins"])
    big60 = kr60[-1]
    t.add("KR60 activation, %d pins: time against the bus time of frames and answers (`bus_ratio`)"
          % big60["pins"], big60["bus_ratio"], "close to 1 (the bus's limit)")
    fast = one(can, "BM_KR60ActivationRoundTrips/timing:0/")
    t.add("KR60 round trip without the bus model (`round_trip_us`)", fast["round_trip_us"], "—", unit="µs")
    frames = one(can, "BM_BuildKR60Frames")
    t.add("KR60 frames of a 1000-pin pattern built, per frame", frames["per_frame"] * 1e6, "—", unit="µs")
    save = one(document, "BM_SaveDocument")
    load = one(document, "BM_LoadDocument")
    show = one(document, "BM_ShowDocumentJson")
    t.add("Document of 10 000 pins in 100 patterns: save", save["ms"], "< 50 ms", save["ms"] < 50, "ms")
    t.add("… load (pin file read and compared)", load["ms"], "< 50 ms", load["ms"] < 50, "ms")
    t.add("… `faultbox doc show --json`, whole process", show["ms"], "—", unit="ms")
    s = one(start, "BM_ActivateProcessKR60")
    t.add("`faultbox activate … --hold 0 --hardware sim`, sample KR60 bench: whole process", s["total_ms"],
          "—", unit="ms")
    t.add("… start to first activation frame", s["first_frame_ms"], "—", unit="ms")
    for key, label in (("startup_ms", "start-up (program loading, settings, exit)"),
                       ("load_ms", "document load"), ("setup_ms", "simulated bench start"),
                       ("connect_ms", "connect with the hardware reset"), ("activation_ms", "activation"),
                       ("back_ms", "deactivation and disconnect")):
        t.add("… of which " + label, s[key], "—", unit="ms")
    for r in interlock:
        t.add("Safety interlock `%s`" % r["name"].split("/iterations")[0], r["real_time"], "—",
              unit=r["time_unit"])

    plot_activation(kr60, kr40, os.path.join(IMAGES, "activation-time.png"))
    plot_pinfile(loads, os.path.join(IMAGES, "pinfile-load.png"))

    text = """# Performance

This page is written by `make bench-report`, which runs the benchmarks of
`bench/` on the built tree and draws the plots below; run it again after a
change that may cost time. Ratios compare two things measured in the same run
on the same machine, so they hold on another machine better than the times
do.

## The machine

| | |
|---|---|
| Processors (`nproc`) | {nproc} |
| CPU | {cpu} |
| Load average (1, 5, 15 min) before / after | {before} / {after} |
| Measured | {when} |

A load average above the number of processors means other work shared the
machine: times then come out longer, and the ratios somewhat higher, than on
a quiet machine.

## Figures

{table}

✓ and ✗ say whether a figure met its goal in this run.

## Activation time against pattern size

![Activation time against pattern size](images/activation-time.png)

The simulated benches model the line: the CAN bench sends each answer when
the bus would have carried the frames before it, the serial bench takes a
byte and sends an answer as a 9600 bit/s line would. The dashed line is that
line time alone, the best any host could do; the distance between the lines
is the host's share and the machine's. The serial bench's floor row in the
table says how much is the machine's: the same bytes sent by the plainest
host (a write and a poll per exchange) still cross the pseudo-terminal twice
per answer and wake a sleeping processor, as the real host does.

## Pin file load time against pin count

![Pin file load time against pin count](images/pinfile-load.png)

The dashed line is the floor: reading the same file and splitting every line
into its fields, with no checks and nothing kept. For the `ratio` the
benchmark times a read-and-split and a load in turn, fifteen times each, and
compares the medians: both then find the process's memory in the same state
(a load hands its memory back when its pins go, so the next round of either
kind pays the kernel for fresh pages), and a burst of other work on the
machine neither falls on one side only nor decides the figure.

## Where the time of `faultbox activate` goes

`faultbox -v activate …` ends with a `time:` line that splits the run into
start-up, document load, hardware set-up, connect, activation, and switching
back and disconnecting. On a KR60 bench the connect resets the hardware and
waits for the modules' answers: it ends as soon as every module of the system
has answered, and waits for the setting `ResetCollectionWait` (see
[settings](settings.md)) only when a module stays silent.
""".format(nproc=os.cpu_count(), cpu=cpu_model(), before=load_before, after=load_after,
           when=started.strftime("%Y-%m-%d %H:%M UTC"), table=t.markdown())
    with open(os.path.join(DOCS, "performance.md"), "w") as f:
        f.write(text)
    print("wrote docs/performance.md and docs/images/*.png (load before %s, after %s)" % (load_before, load_after))


if __name__ == "__main__":
    main()
