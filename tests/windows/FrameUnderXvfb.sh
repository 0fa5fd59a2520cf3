#!/bin/sh
# FrameUnderXvfb.sh WINE-RUN PREFIX PROGRAM PROBE EXPECTED OUTPUT-DIR, from the Windows build
# tree: `kestrival.exe frame demo/demo.ts` on a display of its own (Xvfb) with Wine's X11
# driver in PREFIX, then the probe in the same prefix reads the frame's tabs and programmes
# list through its windows (compared with EXPECTED), a screenshot of the frame goes to
# OUTPUT-DIR/frame.png, and the probe closes the frame through its OK button; the program
# must then end with status 0. Exit status 77 (skipped) without Xvfb, xwd or convert.
set -u
if [ $# -ne 6 ]; then
    echo "usage: $0 WINE-RUN PREFIX PROGRAM PROBE EXPECTED OUTPUT-DIR" >&2
    exit 2
fi
wine_run=$1 prefix=$2 program=$3 probe=$4 expected=$5 out=$6
for tool in Xvfb xwd convert; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (Debian: apt-get install xvfb x11-apps imagemagick)"
        exit 77
    fi
done
mkdir -p "$out"
work=$(mktemp -d "$out/frame.XXXXXX")
xvfb_pid="" program_pid=""
finish() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    # The prefix's Wine processes keep the display: they end with it.
    WINEPREFIX="$prefix" timeout 30 wineserver -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; }
    done >&2
    exit 1
}

# A display of its own: Xvfb picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for i in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=:$(cat "$work/display")
KESTRIVAL_WINE_GRAPHICS=x11
export DISPLAY KESTRIVAL_WINE_GRAPHICS

# The prefix first (made on first use), then the program in the background.
timeout 120 "$wine_run" "$prefix" cmd /c exit >"$work/prefix.log" 2>&1 || fail "the X11 Wine prefix $prefix cannot be made"
timeout 150 "$wine_run" "$prefix" "$program" frame demo/demo.ts >"$work/program.log" 2>&1 &
program_pid=$!

caption="Kestrival PSIP/SI Filter"
timeout 90 "$wine_run" "$prefix" "$probe" read "$caption" >"$work/read.txt" 2>"$work/probe.log" ||
    fail "the probe did not read the frame"
tr -d '\r' <"$work/read.txt" >"$work/read.unix"
grep -v '^rect: ' "$work/read.unix" >"$work/seen.txt"
if ! diff -u "$expected" "$work/seen.txt" >"$work/diff.log"; then
    cp "$work/seen.txt" "$out/demo-frame.seen.txt"
    fail "the frame does not show what $expected holds (seen: $out/demo-frame.seen.txt)"
fi

# The screenshot, cut to the frame.
set -- $(sed -n 's/^rect: //p' "$work/read.unix")
[ $# -eq 4 ] || fail "the probe gave no rectangle for the frame"
timeout 30 xwd -root -silent -display "$DISPLAY" >"$work/screen.xwd" 2>"$work/xwd.log" || fail "xwd took no screenshot"
timeout 30 convert "xwd:$work/screen.xwd" -crop "${3}x${4}+${1}+${2}" +repage "png:$out/frame.png" \
    2>"$work/convert.log" || fail "convert did not write $out/frame.png"
echo "screenshot: $out/frame.png"

timeout 60 "$wine_run" "$prefix" "$probe" close "$caption" >>"$work/probe.log" 2>&1 || fail "the probe did not close the frame"
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "kestrival.exe frame ended with status $status after its frame was closed"
cat "$work/program.log"
echo "kestrival.exe frame: opened with $(sed -n 's/^tabs: //p' "$work/seen.txt") tabs and closed"
