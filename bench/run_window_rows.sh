#!/bin/sh
# Two builds timed against each other, interleaved, warm cache: when a refresh's first rows
# show in the main window, how long its user-interface thread is kept from its events, and
# the whole scripted run.
#
#   bench/run_window_rows.sh BEFORE_BUILD AFTER_BUILD LEFT RIGHT
#
# A build is a Release build directory holding kestrin and bench/bench_window_refresh (the
# same bench source in both, so that both measure alike). Each round runs, in this order,
#   window before, window after        bench_window_refresh --benchmark_filter=Window
#   scripted before, scripted after    kestrin -q -r -c L=FILE LEFT RIGHT (offscreen)
# after one untimed round of the scripted runs; RUNS rounds (default 5). Printed: the median
# over the rounds of each process's median and slowest first rows (the first paint of the
# left list with rows after the Refresh command), the 99th percentile and worst of the
# user-interface thread's blocks, the refresh time; for the scripted run the wall time and
# the CPU time (user + system). The load average at the start is printed with the figures.
#
# Environment: RUNS (default 5), WORK (default a temporary folder, removed at the end).
set -eu

before=$(realpath "$1")
after=$(realpath "$2")
left=$3
right=$4
runs=${RUNS:-5}
work=${WORK:-$(mktemp -d)}
for build in "$before" "$after"; do
    for binary in kestrin bench/bench_window_refresh; do
        [ -x "$build/$binary" ] || { echo "no $build/$binary" >&2; exit 1; }
    done
done
mkdir -p "$work/config"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"

python3 - "$runs" "$work" "$left" "$right" "$before" "$after" <<'PYTHON'
import os, re, resource, statistics, subprocess, sys, time
runs, work, left, right, before, after = int(sys.argv[1]), *sys.argv[2:]
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="offscreen")
counters = ("median_first_rows_ms", "slowest_first_rows_ms", "p99_ui_block_ms",
            "worst_ui_block_ms")

def window(build):
    out = subprocess.run([os.path.join(build, "bench/bench_window_refresh"), left, right,
                          "--benchmark_filter=Window"], env=env, capture_output=True,
                         text=True, check=True).stdout
    line = next(l for l in out.splitlines() if l.startswith("BM_WindowRefresh"))
    figures = {"refresh_ms": float(line.split()[1])}
    for name in counters:
        value = re.search(name + r"=([0-9.]+)(k?)", line)
        figures[name] = float(value.group(1)) * (1000 if value.group(2) else 1)
    return figures

def scripted(build):
    start = resource.getrusage(resource.RUSAGE_CHILDREN)
    began = time.monotonic()
    subprocess.run([os.path.join(build, "kestrin"), "-q", "-r", "-c",
                    "L=" + os.path.join(work, "snapshot.kst"), left, right], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.monotonic() - began
    end = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (end.ru_utime - start.ru_utime) + (end.ru_stime - start.ru_stime)
    return {"scripted_s": wall, "scripted_cpu_s": cpu}

for build in (before, after):
    scripted(build)
results = {before: [], after: []}
for _ in range(runs):
    for build in (before, after):
        results[build].append(window(build))
    for build in (before, after):
        results[build][-1].update(scripted(build))

names = ("refresh_ms",) + counters + ("scripted_s", "scripted_cpu_s")
print(f"{'median of ' + str(runs):24} {'before':>10} {'after':>10}")
for name in names:
    b = statistics.median(r[name] for r in results[before])
    a = statistics.median(r[name] for r in results[after])
    print(f"{name:24} {b:10.3f} {a:10.3f}")
PYTHON
[ -n "${WORK:-}" ] || rm -rf "$work"
