#!/usr/bin/env bash
# Download throughput of LoginClient::download beside the curl tool, from the
# nginx fixture over https on loopback. Release build; numbers go to stdout.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target orvo-bench-download
"$build/bin/orvo-bench-download" "$@"
