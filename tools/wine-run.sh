#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in the Wine prefix
# PREFIX (a folder of the build tree; never the user's ~/.wine), headless. The prefix is
# made on first use, under a lock, so that programs started side by side (ctest -j, test
# discovery during a parallel build) share one.
#
# KESTRIVAL_WINE_GRAPHICS=x11 makes (and needs) a prefix with Wine's X11 driver on $DISPLAY
# instead, for a test that looks at real windows under Xvfb: a prefix of its own, since the
# driver is the prefix's, and one whose wineserver the test ends, since it keeps the display.
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
prefix=$1
shift
case $prefix in
    /*) ;;
    *) echo "$0: the Wine prefix must be an absolute path, not '$prefix'" >&2; exit 2 ;;
esac

WINEPREFIX=$prefix
WINEDEBUG=-all
WINEARCH=win64
# No offer to install Mono or Gecko.
WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEPREFIX WINEDEBUG WINEARCH WINEDLLOVERRIDES
graphics=${KESTRIVAL_WINE_GRAPHICS:-null}
case $graphics in
    null) unset DISPLAY WAYLAND_DISPLAY ;;
    x11)
        if [ -z "${DISPLAY:-}" ]; then
            echo "$0: KESTRIVAL_WINE_GRAPHICS=x11 needs a DISPLAY" >&2
            exit 2
        fi
        unset WAYLAND_DISPLAY ;;
    *) echo "$0: KESTRIVAL_WINE_GRAPHICS is null or x11, not '$graphics'" >&2; exit 2 ;;
esac

# The 64-bit loader where there is one: in this 64-bit prefix a program named without a
# folder (reg, regsvr32, cmd) is then the 64-bit one, as from a 64-bit prompt of Windows
# (Debian's `wine` takes the 32-bit loader whenever wine32 is installed, and with it the
# 32-bit programs and registry view). Wine hands a 32-bit program to the 32-bit loader
# itself; the 32-bit tools are C:\windows\syswow64\NAME.exe.
if [ -x /usr/lib/wine/wine64 ]; then
    loader=/usr/lib/wine/wine64
elif command -v wine64 >/dev/null 2>&1; then
    loader=wine64
else
    loader=wine
fi

if [ ! -e "$prefix/.kestrival-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -e "$prefix/.kestrival-ready" ]; then
            wineboot --init >/dev/null 2>&1 || {
                echo "$0: wineboot could not make the Wine prefix $prefix" >&2
                exit 1
            }
            # Wine's null graphics driver: windows and dialogs without a display (or X11's).
            "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f >/dev/null 2>&1 || {
                echo "$0: could not select the $graphics graphics driver in $prefix" >&2
                exit 1
            }
            # Processes that wineboot started (the desktop among them) run with the driver
            # they found: end them, so that the next program starts them anew with this one.
            # No other program of this prefix runs yet: they all wait for the ready mark.
            wineserver -k >/dev/null 2>&1 || true
            wineserver -w >/dev/null 2>&1 || true
            echo "$graphics" >"$prefix/.kestrival-ready"
        fi
    ) 9>"$prefix.lock"
fi

# An empty mark: a prefix made before the mark named its driver, with the null one.
made=$(cat "$prefix/.kestrival-ready")
if [ "${made:-null}" != "$graphics" ]; then
    echo "$0: $prefix has Wine's ${made:-null} graphics driver, not $graphics: it needs a prefix of its own" >&2
    exit 2
fi

exec "$loader" "$@"
