#!/usr/bin/env python3
"""The whole-process figures on table-rich captures, from one run.

`kestrival summary`, the plain read scan (kestrival_bench_read_scan) and libdvbpsi
(kestrival_bench_dvbpsi_file) take turns on the same file, which is read into the page
cache first; each round runs the three once, in an order that rotates from round to round.
Printed per file: the median wall time of each program over the rounds, the peak resident
set of each, and the ratios of the medians (with the range of the per-round ratios, which
shows how noisy the machine was).

    bench/table-ratios.py [--build build/release] [--runs 7] TABLE_RICH [TABLES_ONLY]

TABLE_RICH is the capture of bench/make-big-capture.sh (the shared captures repeated to
1 GB); TABLES_ONLY the one of kestrival_bench_table_capture. The asked-for ratios:
summary / read scan and summary / libdvbpsi on the first, summary / libdvbpsi on the second.

Unless --registry is given, `kestrival` runs with KESTRIVAL_REGISTRY pointing at an empty
folder, so that it loads the module beside it and not one that the registry names.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, env):
    """Wall seconds and peak RSS (KiB) of one process, its output thrown away. The process
    is started by /usr/bin/time, whose small image is what it is forked from: the peak of a
    process forked from this interpreter would count the interpreter's pages."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, env=env)
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit(f"{argv[0]} failed on {argv[-1]} (exit {proc.returncode}): "
                     f"{proc.stderr.decode(errors='replace').strip()}")
        return wall, int(peak.read().split()[-1])


def warm(path):
    with open(path, "rb") as f:
        while f.read(8 << 20):
            pass


def measure(path, programs, runs, env):
    warm(path)
    names = list(programs)
    times = {n: [] for n in names}
    rss = {n: 0 for n in names}
    for r in range(runs):
        order = names[r % len(names):] + names[:r % len(names)]
        for n in order:
            wall, peak = run_once(programs[n] + [path], env)
            times[n].append(wall)
            rss[n] = max(rss[n], peak)
    return times, rss


def report(path, times, rss, pairs):
    print(f"{path}:")
    for n, t in times.items():
        print(f"  {n:10s} median {statistics.median(t) * 1000:8.1f} ms  "
              f"(min {min(t) * 1000:.1f}, max {max(t) * 1000:.1f})  peak RSS {rss[n] / 1024:.1f} MiB")
    for a, b in pairs:
        per_round = [x / y for x, y in zip(times[a], times[b])]
        print(f"  {a} / {b}: {statistics.median(times[a]) / statistics.median(times[b]):.2f}"
              f"  (per round {min(per_round):.2f} to {max(per_round):.2f})")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"),
                        help="the Release build folder (default build/release)")
    parser.add_argument("--runs", type=int, default=7, help="rounds per file, at least 5 (default 7)")
    parser.add_argument("--registry", help="KESTRIVAL_REGISTRY for kestrival (default: an empty folder)")
    parser.add_argument("table_rich")
    parser.add_argument("tables_only", nargs="?")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("--runs must be at least 5")
    build = os.path.abspath(args.build)
    programs = {
        "summary": [os.path.join(build, "app", "kestrival"), "summary"],
        "read scan": [os.path.join(build, "bench", "kestrival_bench_read_scan")],
        "libdvbpsi": [os.path.join(build, "bench", "kestrival_bench_dvbpsi_file")],
    }
    for name, argv in programs.items():
        if not os.access(argv[0], os.X_OK):
            sys.exit(f"{argv[0]}: missing ({name}); build the Release tree with the benchmarks first")
    for path in [args.table_rich, args.tables_only]:
        if path is not None and not os.path.isfile(path):
            sys.exit(f"{path}: no such capture")
    with tempfile.TemporaryDirectory() as empty:
        env = dict(os.environ)
        env["KESTRIVAL_REGISTRY"] = args.registry or os.path.join(empty, "registry")
        times, rss = measure(args.table_rich, programs, args.runs, env)
        report(args.table_rich, times, rss, [("summary", "read scan"), ("summary", "libdvbpsi")])
        if args.tables_only:
            times, rss = measure(args.tables_only, programs, args.runs, env)
            report(args.tables_only, times, rss, [("summary", "libdvbpsi"), ("summary", "read scan")])


if __name__ == "__main__":
    main()
