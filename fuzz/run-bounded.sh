#!/bin/sh
# The bounded fuzz step of CI: configures the clang fuzz build, builds all of the tree with it
# (the fuzz targets, the seed corpus generator, and the program, tests and benchmarks, so
# that clang's warnings stop CI as GCC's do; the tests run in the other builds, not here),
# and runs each target from its freshly generated corpus for a few thousand runs with a
# fixed seed, so that the step does the same work on every machine and a report it gives
# can be repeated. Any report (crash, sanitizer finding, leak,
# timeout) fails the step. Longer runs: see fuzz/README.md.
#   fuzz/run-bounded.sh [SCALE]   (runs per target times SCALE, default 1; JOBS=N limits the build jobs)
set -eu
cd "$(dirname "$0")/.."
scale=${1:-1}
tools/ensure-packages.sh clang libclang-rt-14-dev
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
dir=build/fuzz

echo "== $dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRIVAL_BUILD_FUZZ=ON -DKESTRIVAL_BUILD_TESTS=ON -DKESTRIVAL_BUILD_BENCH=ON >/dev/null
targets="process_section descriptors demux_core demux_filter section_file registry"
# Runs per target: about 15 seconds each here.
runs_for() {
    case $1 in
        process_section) echo 8000 ;;
        descriptors) echo 300000 ;;
        demux_core) echo 150000 ;;
        demux_filter) echo 40000 ;;
        section_file) echo 1000000 ;;
        registry) echo 12000 ;;
    esac
}
cmake --build "$dir" -j "$jobs"

rm -rf "$dir/corpus" "$dir/bounded"
"$dir/fuzz/kestrival-fuzz-corpus" "$dir/corpus"
failed=""
for t in $targets; do
    mkdir -p "$dir/bounded/$t"
    runs=$(( $(runs_for "$t") * scale ))
    echo "== fuzz $t ($runs runs)"
    # New inputs go to the scratch folder; the generated seeds stay as they were made.
    if ! "$dir/fuzz/kestrival_fuzz_$t" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/bounded/$t-" \
        "$dir/bounded/$t" "$dir/corpus/$t" >"$dir/bounded/$t.log" 2>&1; then
        failed="$failed $t"
        tail -n 60 "$dir/bounded/$t.log"
    fi
    grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "$dir/bounded/$t.log" || true
done
if [ -n "$failed" ]; then
    echo "Fuzz targets with a report:$failed (inputs in $dir/bounded/)"
    exit 1
fi
echo "Every fuzz target ran without a report."
