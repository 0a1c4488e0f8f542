#!/usr/bin/env bash
# Offscreen window start, in steps, over RUNS fresh processes (default 20),
# with the median and the spread of each step; then the idle CPU of the open
# window. Usage: bench/window-start/run.sh [RUNS [IDLE_MS]]
# Builds in build-release (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
runs=${1:-20}
idle=${2:-2000}
build=${BUILD_DIR:-build-release}
if [ ! -f "$build/build.ninja" ]; then cmake --preset release -B "$build" > /dev/null; fi
cmake --build "$build" --target orvo-bench-window-start > /dev/null
tool="$build/bin/orvo-bench-window-start"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$runtime} QT_QPA_PLATFORM=offscreen

lines=$(for _ in $(seq "$runs"); do "$tool" "$idle"; done)
for key in app theme window_to_paint start_to_paint load_images decode idle_cpu_percent; do
    sed -n "s/.*\b$key=\([0-9.]*\).*/\1/p" <<<"$lines" | sort -g | awk -v key="$key" '
        { v[NR] = $1 }
        END { printf "%-18s median %8.3f  min %8.3f  max %8.3f  (%d runs)\n", key, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
done
peak=$(/usr/bin/time -v "$tool" 200 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
echo "peak RSS of one start: $peak KiB"
