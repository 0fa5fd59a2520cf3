#!/bin/sh
# Builds Kestrival twice, Release and with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test in both; the threading tests also run under ThreadSanitizer, and the
# fuzz targets for a bounded time.
#
# KESTRIVAL_WINDOWS_TESTS=1 adds the Windows build (the windows preset, mingw-w64) and runs
# its tests under Wine, in a Wine prefix inside build/windows.
set -eu
cd "$(dirname "$0")"
windows_packages="g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 googletest"
if [ "${KESTRIVAL_WINDOWS_TESTS:-0}" = 1 ]; then
    tools/ensure-packages.sh $windows_packages
else
    tools/ensure-packages.sh
fi
jobs=$(nproc 2>/dev/null || echo 2)

# run DIR TARGET CMAKE-OPTIONS...: configures and builds one tree.
run() {
    dir=$1; target=$2; shift 2
    echo "== $dir"
    cmake -S . -B "build/$dir" -G Ninja "$@" >/dev/null
    cmake --build "build/$dir" -j "$jobs" --target "$target"
}

run release all -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure -j "$jobs"

run asan all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAL_SANITIZE=address,undefined -DKESTRIVAL_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

run tsan kestrival_threading_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVAL_SANITIZE=thread -DKESTRIVAL_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threading

# Every fuzz target for a bounded time from its generated corpus (clang, libFuzzer).
fuzz/run-bounded.sh

if [ "${KESTRIVAL_WINDOWS_TESTS:-0}" = 1 ]; then
    echo "== windows"
    cmake --preset windows >/dev/null
    cmake --build build/windows -j "$jobs"
    status=0
    ctest --test-dir build/windows --output-on-failure -j "$jobs" --timeout 120 || status=$?
    # The prefix's wineserver outlives the test programs: stop it.
    WINEPREFIX="$PWD/build/windows/wine-prefix" wineserver -k 2>/dev/null || true
    [ "$status" -eq 0 ] || exit "$status"
fi

echo "All tests passed."
