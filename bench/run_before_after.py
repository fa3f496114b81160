#!/usr/bin/env python3
"""Runs the benchmarks of bench/README.md for two Release builds, interleaved, to show what a
change did to them.

    run_before_after.py BEFORE_BUILD AFTER_BUILD TREES [--rounds 5] [--sizes 100000,1000000]

Each build folder needs kestrin, bench/bench_entryset, bench/bench_refresh_headless and
bench/bench_scan. TREES holds nN/left and nN/right for every size, made by
    python3 bench/make_trees.py N TREES/nN --mean-size 0
Every case runs once per build untimed (the page cache, the dentry cache), then in each round
the before build and the after build one after the other (A B A B ...), so that a change of
the machine's load falls on both. Prints the median of the rounds of every figure, before and
after, and the after/before ratio, as a Markdown table; with the load average at the start.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run_time(command, env=None):
    """Wall seconds and peak resident KiB of a command, from GNU time."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", report.name] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=False)
        seconds, kib = report.read().split()[-2:]
    return float(seconds), int(kib)


def benchmarks(command):
    """The iteration runs of a Google Benchmark program, by name."""
    done = subprocess.run(command + ["--benchmark_format=json"], capture_output=True, check=True)
    runs = json.loads(done.stdout)["benchmarks"]
    return {b["name"]: b for b in runs if b.get("run_type", "iteration") == "iteration"}


def entryset(build, trees, size):
    runs = benchmarks([os.path.join(build, "bench", "bench_entryset")])
    figures = {}
    for name in ("BM_MakeEntries", "BM_FilesFirstInsert", "BM_FilesFirstWalk"):
        run = next(b for n, b in runs.items() if n.startswith(name + "/") or n == name)
        figures[f"{name} M items/s"] = run["items_per_second"] / 1e6
    memory = next(b for n, b in runs.items() if n.startswith("BM_FilesFirstMemory"))
    figures["BM_FilesFirstMemory resident B/entry"] = memory["rss_B_per_entry"]
    figures["BM_FilesFirstMemory heap B/entry"] = memory["heap_B_per_entry"]
    return figures


def side(trees, size, name):
    return os.path.join(trees, f"n{size}", name)


def compare(build, trees, size):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(trees, "config"))
    seconds, kib = run_time([os.path.join(build, "kestrin"), "--compare", "-r", "-q",
                             side(trees, size, "left"), side(trees, size, "right")], env)
    return {f"kestrin --compare -r -q, {size} s": seconds,
            f"kestrin --compare -r -q, {size} peak MiB": kib / 1024}


def entry_memory(build, trees, size):
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_STATE_HOME=os.path.join(work, "state"), QT_QPA_PLATFORM="offscreen")
        seconds, kib = run_time(
            [os.path.join(build, "kestrin"), "-q", "-r", "-c", "L=" + os.path.join(work, "l.kst"),
             side(trees, size, "left") + "/", side(trees, size, "right") + "/"], env)
    return {f"kestrin -q -r -c, {size} s": seconds, f"kestrin -q -r -c, {size} peak MiB": kib / 1024}


def refresh(build, trees, size):
    program = os.path.join(build, "bench", "bench_refresh_headless")
    figures = {}
    for name in ("BM_Refresh", "BM_FillLists"):  # each in a process of its own
        runs = benchmarks([program, side(trees, size, "left"), side(trees, size, "right"),
                           f"--benchmark_filter=^{name}/", "--benchmark_min_time=0.01"])
        run = next(iter(runs.values()))
        figures[f"{name}, {size} s"] = run["real_time"] / 1000.0
        if name == "BM_Refresh":
            figures[f"{name}, {size} peak MiB"] = run["peak_rss_MiB"]
    return figures


def scan(build, trees, size):
    runs = benchmarks([os.path.join(build, "bench", "bench_scan"), side(trees, size, "left"),
                       side(trees, size, "right"), "--benchmark_filter=BM_ScanAndCompare/"])
    run = next(iter(runs.values()))
    return {f"BM_ScanAndCompare, {size} s": run["real_time"] / 1000.0,
            f"BM_ScanAndCompare, {size} peak MiB": run["peak_rss_MiB"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("trees")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", default="100000,1000000")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    cases = [(entryset, None)]
    for size in sizes:
        cases += [(compare, size), (refresh, size), (scan, size)]
    cases.append((entry_memory, sizes[0]))
    builds = {"before": args.before, "after": args.after}
    print("load average at the start:", " ".join(open("/proc/loadavg").read().split()[:3]),
          flush=True)
    for case, size in cases:  # warm-up
        for build in builds.values():
            case(build, args.trees, size)
    figures = {label: {} for label in builds}
    for round_number in range(args.rounds):
        for case, size in cases:
            for label, build in builds.items():
                for name, value in case(build, args.trees, size).items():
                    figures[label].setdefault(name, []).append(value)
        print(f"round {round_number + 1} done", file=sys.stderr, flush=True)
    print("load average at the end:", " ".join(open("/proc/loadavg").read().split()[:3]))
    print(f"\n| Figure (median of {args.rounds}) | Before | After | After / before |")
    print("|---|---|---|---|")
    for name, values in figures["before"].items():
        before = statistics.median(values)
        after = statistics.median(figures["after"][name])
        spread = f" ({min(figures['after'][name]):.3g} to {max(figures['after'][name]):.3g})"
        print(f"| {name} | {before:.3g} ({min(values):.3g} to {max(values):.3g}) | "
              f"{after:.3g}{spread} | {after / before:.2f} |")


if __name__ == "__main__":
    main()
