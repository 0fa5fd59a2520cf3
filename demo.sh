#!/bin/sh
# Builds Kestrival and prints the property pages of the bundled demo stream.
set -eu
cd "$(dirname "$0")"
tools/ensure-packages.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target kestrival kestrival_demo_input
build/release/app/kestrival dump build/release/demo/demo.ts
