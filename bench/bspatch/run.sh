#!/usr/bin/env bash
# Our bsdiff 4 applier beside Debian's bspatch on the same seeded pair and
# the same delta (made once by Debian's bsdiff and cached in the build tree).
# Usage: bench/bspatch/run.sh [MIB...]   (default 32; 128 takes minutes and
# about 2 GB for bsdiff). Release build in $BUILD_DIR (default build-release).
# BEFORE=PROGRAM adds an earlier build of orvo-bench-bspatch to the same
# hyperfine run (build it from an older checkout in a folder of its own).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-release}
[ -f "$build/build.ninja" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target orvo-bench-bspatch >/dev/null
tool="$build/bin/orvo-bench-bspatch"
for t in bsdiff bspatch hyperfine /usr/bin/time cmp; do
  command -v "$t" >/dev/null || { echo "$t not found: scripts/setup installs it" >&2; exit 1; }
done

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(32)
for mib in "${sizes[@]}"; do
  dir="$build/bench-cache/bspatch-$mib"
  if [ ! -f "$dir/delta" ]; then
    "$tool" generate "$dir" "$mib"
    echo "bsdiff on the $mib MiB pair (once; cached in $dir)"
    bsdiff "$dir/old" "$dir/new" "$dir/delta.part"
    mv "$dir/delta.part" "$dir/delta"
  fi
  size=$(stat -c %s "$dir/new")
  echo "== $mib MiB: old $(stat -c %s "$dir/old"), new $size, delta $(stat -c %s "$dir/delta") bytes"
  "$tool" "$dir/old" "$dir/ours" "$dir/delta" "$size"
  bspatch "$dir/old" "$dir/theirs" "$dir/delta"
  cmp "$dir/ours" "$dir/new"
  cmp "$dir/theirs" "$dir/new"
  before=()
  if [ -n "${BEFORE:-}" ]; then
    "$BEFORE" "$dir/old" "$dir/before" "$dir/delta" "$size"
    cmp "$dir/before" "$dir/new"
    before=(-n before "$BEFORE $dir/old $dir/before $dir/delta $size")
  fi
  echo "outputs identical"
  hyperfine --warmup 1 --runs "${RUNS:-10}" \
    -n ours "$tool $dir/old $dir/ours $dir/delta $size" \
    "${before[@]}" \
    -n debian-bspatch "bspatch $dir/old $dir/theirs $dir/delta"
  for who in ours ${BEFORE:+before} debian-bspatch; do
    case $who in
      ours) cmd=("$tool" "$dir/old" "$dir/ours" "$dir/delta" "$size") ;;
      before) cmd=("$BEFORE" "$dir/old" "$dir/before" "$dir/delta" "$size") ;;
      *) cmd=(bspatch "$dir/old" "$dir/theirs" "$dir/delta") ;;
    esac
    rss=$(/usr/bin/time -v "${cmd[@]}" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
    echo "$who: peak RSS $rss KiB"
  done
  rm -f "$dir/ours" "$dir/theirs" "$dir/before"
done
