#!/bin/sh
# Builds Kestrival twice, Release and with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test in both; the threading tests also run under ThreadSanitizer, and the
# fuzz targets for a bounded time.
#
# Then the Windows build (the windows preset, mingw-w64: Morvanel.ax, KestrivalHost.ax,
# kestrival.exe and their tests) runs its tests under Wine, headless, in a fresh Wine prefix
# inside build/windows; then the 32-bit build (windows-x86) the tests where the architecture
# can matter, under 32-bit Wine, in a fresh prefix inside build/windows-x86.
# KESTRIVAL_WINDOWS_TESTS=0 leaves the Windows step out, for the Linux tests alone.
set -eu
cd "$(dirname "$0")"
windows_tests=${KESTRIVAL_WINDOWS_TESTS:-1}
# Xvfb, xwd and convert: the frame test looks at kestrival.exe frame on a display of its own.
# locales: the charmaps and locale sources from which the code page tests make their locales.
windows_packages="g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine64 googletest xvfb x11-apps imagemagick locales"
# The 32-bit build: its cross compiler and 32-bit Wine (i386, which ensure-packages.sh adds).
windows_packages="$windows_packages g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 wine32:i386"
if [ "$windows_tests" != 0 ]; then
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

# All of the tree built with clang (its tests run above, with GCC, not again), and every fuzz
# target for a bounded time from its generated corpus (libFuzzer).
fuzz/run-bounded.sh

# windows_tree PRESET CMAKE-OPTIONS...: configures and builds the Windows tree build/PRESET
# and runs its tests under Wine.
windows_tree() {
    preset=$1; shift
    echo "== $preset"
    prefix="$PWD/build/$preset/wine-prefix"
    # A fresh prefix each run (made on first use by tools/wine-run.sh, which the build's
    # test discovery already runs); its wineserver is stopped at the end whatever happens.
    # The frame test's prefix (Wine's X11 driver, made by that test) is made afresh too.
    rm -rf "$prefix" "$prefix.lock" "$prefix-x11" "$prefix-x11.lock"
    trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; WINEPREFIX="$prefix-x11" wineserver -k 2>/dev/null || true' EXIT
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build "build/$preset" -j "$jobs"
    # The prefix (if the build did not make it), then one wineserver for all the test
    # programs rather than one per program. A first program under that server starts
    # Wine's service processes with their outputs away from ctest's pipes, which ctest
    # would otherwise wait on for as long as the server keeps the services alive.
    tools/wine-run.sh "$prefix" cmd /c exit >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -p
    tools/wine-run.sh "$prefix" cmd /c exit >/dev/null 2>&1
    ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 120
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    trap - EXIT
}

if [ "$windows_tests" != 0 ]; then
    # kestrival.exe is compared with the Linux program of the Release tree.
    windows_tree windows -DKESTRIVAL_LINUX_BUILD_DIR="$PWD/build/release"
    # The 32-bit tree: the tests where the architecture can matter, its programs beside
    # the 64-bit tree's (side by side registration, the same pages byte for byte).
    windows_tree windows-x86 -DKESTRIVAL_WINDOWS64_BUILD_DIR="$PWD/build/windows"
fi

echo "All tests passed."
