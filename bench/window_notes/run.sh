#!/usr/bin/env bash
# Home with long patch notes and a long realm name (release, offscreen,
# QT_SCALE_FACTOR=1). Usage: bench/window_notes/run.sh [ROUNDS [SHAPE...]]
# (default 5, every shape: line note lines name). Builds in build-release (or
# $BUILD_DIR).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${BUILD_DIR:-build-release}
if [ ! -f "$build/build.ninja" ]; then cmake --preset release -B "$build" > /dev/null; fi
cmake --build "$build" --target orvo-bench-window-notes > /dev/null
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$runtime} QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1
"$build/bin/orvo-bench-window-notes" "$@"
