#!/usr/bin/env bash
# Verify of a sound install with a warm cache: orvo-install-driver repair
# (only the lists are fetched) beside openssl dgst -sha256 and sha256sum
# over the same files, four processes each. Then the driver's peak RSS.
# Usage: bench/verify/run.sh [TOTAL_MIB FILES LARGEST_MIB LARGE_COUNT]
#   default 4096 3000 500 3; CI smoke: 20 30 4 1. Release build in $BUILD_DIR.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-release}
[ -f "$build/build.ninja" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target orvo-bench-install orvo-install-driver >/dev/null
tool="$build/bin/orvo-bench-install"
driver="$build/bin/orvo-install-driver"
for t in nginx hyperfine /usr/bin/time sha256sum openssl; do
  command -v "$t" >/dev/null || { echo "$t not found: scripts/setup installs it" >&2; exit 1; }
done
total=${1:-4096} files=${2:-3000} largest=${3:-500} large=${4:-3}
work=${WORK_DIR:-$build/bench-cache/install}
tree="$work/tree-$total-$files-$largest-$large"
mkdir -p "$work"
if [ ! -f "$tree/versions.json" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  "$tool" seed "$tree" "$total" "$files" "$largest" "$large"
fi
coproc SERVER { "$tool" serve "$tree"; }
read -r base <&"${SERVER[0]}"
trap 'eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true' EXIT
printf '[login]\nservice = "https://127.0.0.1:1/"\n[tls]\npublic_roots = false\n[patch]\nurl = "%s"\n' "$base" \
  >"$work/realm.toml"
target="$work/verify-target"
rm -rf "$target"
"$driver" update --config "$work/realm.toml" --root "$target" >/dev/null

echo "== verify of a sound install: $(wc -l <"$tree/files.txt") files, $(du -sb "$target" | cut -f1) bytes"
hyperfine --warmup 1 --runs "${RUNS:-5}" \
  -n orvo-install-driver-repair "$driver repair --config $work/realm.toml --root $target" \
  -n openssl "find $target -type f -print0 | xargs -0 -P4 -n32 openssl dgst -sha256 >/dev/null" \
  -n sha256sum "find $target -type f -print0 | xargs -0 -P4 -n32 sha256sum >/dev/null"

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
idle=$(rss "$driver" || true)
echo "repair: $(rss "$driver" repair --config "$work/realm.toml" --root "$target") KiB peak (idle driver ${idle} KiB)"
