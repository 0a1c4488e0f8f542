#!/usr/bin/env bash
# Time and peak memory of the strict JSON reader beside nlohmann::json::parse
# of the same bytes. Usage: bench/json_read/run.sh [BUILD_DIR]
# BUILD_DIR defaults to build-release (configured with the release preset).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${1:-build-release}
if [ ! -f "$build/build.ninja" ]; then cmake --preset release -B "$build" > /dev/null; fi
cmake --build "$build" --target orvo-bench-json-read > /dev/null
tool="$build/bin/orvo-bench-json-read"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$tool" generate "$data"

measure() {  # mode file
    local out
    out=$(/usr/bin/time -v "$tool" "$1" "$2" 2>&1)
    printf '%-9s %-14s %s, peak RSS %s KiB\n' "$1" "$(basename "$2")" \
        "$(grep -E '^[a-z]+: ' <<<"$out" | sed 's/^[a-z]*: //')" \
        "$(sed -n 's/.*Maximum resident set size (kbytes): //p' <<<"$out")"
}

for pair in "manifest patch.json" "document patch.json" "versions versions.json" "document zeros.json"; do
    set -- $pair
    measure "$1" "$data/$2"
    measure library "$data/$2"
done
