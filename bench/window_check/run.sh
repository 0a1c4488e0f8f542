#!/usr/bin/env bash
# Wall time of the periodic check's realm pings over 3, 64 and 200 loopback
# echoes, answering and silent, and of one whole check (fake login service
# over TLS, 3 realms). Usage: bench/window_check/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build-release (configured with the release preset).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${1:-build-release}
if [ ! -f "$build/build.ninja" ]; then cmake --preset release -B "$build" > /dev/null; fi
cmake --build "$build" --target orvo-bench-window-check > /dev/null
tool="$build/bin/orvo-bench-window-check"
for kind in answering silent; do
    for count in 3 64 200; do
        "$tool" pings "$count" "$kind"
    done
done
for _ in 1 2 3; do "$tool" check 3; done
