#!/usr/bin/env bash
# The window's start against a development realm started here; every run is a
# fresh orvo-bench-window-start process that makes the window as the program
# does (ORVO_CONFIG and ORVO_TRUST name the realm's realm.toml and ca.pem).
#
#   bench/window_start/run.sh first-frame      start to the first frame:
#       hyperfine, 2 warm-ups, 20 runs, offscreen, and on DISPLAY when it is set
#   bench/window_start/run.sh idle [SECONDS]   after the first check, CPU ms
#       per second on SignIn without focus, with the caret in an input, and on
#       Home signed in through the window; SECONDS each (default 10)
#   bench/window_start/run.sh steps [RUNS [IDLE_MS]]   the start in timed steps
#       over RUNS processes (20): median, min and max; the idle CPU right after
#       the paint (IDLE_MS, 2000); the peak RSS of one start
#   bench/window_start/run.sh                   all three, with their defaults
#
# Builds in build-release (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
usage() { sed -n '6,14s/^# \{0,1\}//p' "$0" >&2; exit 2; }
number() { [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]] || usage; }
mode=${1:-all}
[ $# -eq 0 ] || shift
case "$mode" in
    first-frame|all) [ $# -eq 0 ] || usage ;;
    idle) [ $# -le 1 ] || usage; number "${1:-10}" ;;
    steps) [ $# -le 2 ] || usage; number "${1:-20}"; number "${2:-2000}" ;;
    *) usage ;;
esac

build=${BUILD_DIR:-build-release}
if [ ! -f "$build/build.ninja" ]; then cmake --preset release -B "$build" > /dev/null; fi
cmake --build "$build" --target orvo-bench-window-start orvo-dev-realm > /dev/null
tool="$build/bin/orvo-bench-window-start"

work=$(mktemp -d)
# shellcheck source=scripts/lib/dev_realm.sh
. scripts/lib/dev_realm.sh
trap 'stop_realm; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
if ! start_dev_realm "$build/bin/orvo-dev-realm" "$work/realm" "$work/realm.log"; then
    echo "bench: the development realm did not get ready; its log:" >&2
    cat "$work/realm.log" >&2
    exit 1
fi
export ORVO_CONFIG=$work/realm/realm.toml ORVO_TRUST=$work/realm/ca.pem
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/run}

first_frame() {
    local runs=20
    QT_QPA_PLATFORM=offscreen hyperfine -N --warmup 2 --runs "$runs" \
        --command-name "first frame, offscreen" "$tool first-frame"
    if [ -n "${DISPLAY:-}" ]; then
        QT_QPA_PLATFORM=xcb hyperfine -N --warmup 2 --runs "$runs" \
            --command-name "first frame, on DISPLAY $DISPLAY" "$tool first-frame"
    fi
}

steps() {
    local runs=$1 idle_ms=$2 lines
    lines=$(for _ in $(seq "$runs"); do QT_QPA_PLATFORM=offscreen "$tool" steps "$idle_ms"; done)
    for key in app theme window_to_paint start_to_paint load_images decode idle_cpu_percent; do
        sed -n "s/.*\b$key=\([0-9.]*\).*/\1/p" <<<"$lines" | sort -g | awk -v key="$key" '
            { v[NR] = $1 }
            END { printf "%-18s median %8.3f  min %8.3f  max %8.3f  (%d runs)\n", key, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
    done
    local peak
    peak=$(QT_QPA_PLATFORM=offscreen /usr/bin/time -v "$tool" steps 200 2>&1 >/dev/null |
        sed -n 's/.*Maximum resident set size (kbytes): //p')
    echo "peak RSS of one start: $peak KiB"
}

idle() { QT_QPA_PLATFORM=offscreen "$tool" idle "$1"; }

case "$mode" in
    first-frame) first_frame ;;
    idle) idle "${1:-10}" ;;
    steps) steps "${1:-20}" "${2:-2000}" ;;
    all) first_frame; idle 10; steps 20 2000 ;;
esac
