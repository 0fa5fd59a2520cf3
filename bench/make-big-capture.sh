#!/bin/sh
# Builds a large transport stream by repeating the shared captures end to end, for the
# whole-program figure (bench/README.md). The continuity counters are left as they are:
# each joint shows up as one gap per PID.
#
#   bench/make-big-capture.sh [OUTPUT [MEGABYTES [DATA]]]
#
# OUTPUT defaults to /tmp/kestrival-1g.ts, MEGABYTES to 1024, DATA to ../shared/data
# beside the repository.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/tmp/kestrival-1g.ts}
megabytes=${2:-1024}
data=${3:-$here/../../shared/data}
captures="$data/ts/dvb-cat-nit-sdt-tdt-tot.ts $data/ts/dvb-bat-eit-ca.ts $data/ts/atsc-pmt-tvct.ts"
for f in $captures; do
    [ -r "$f" ] || { echo "missing capture: $f" >&2; exit 1; }
done
want=$((megabytes * 1024 * 1024))
tmp="$out.part"
cat $captures > "$tmp.unit"
unit=$(wc -c < "$tmp.unit")
: > "$tmp"
size=0
while [ "$size" -lt "$want" ]; do
    cat "$tmp.unit" >> "$tmp"
    size=$((size + unit))
done
rm -f "$tmp.unit"
mv "$tmp" "$out"
echo "$out: $size bytes ($((size / 188)) packets)"
