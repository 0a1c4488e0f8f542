#!/usr/bin/env bash
# A full install by orvo-install-driver (version 0, the tree as one patch)
# beside curl --parallel for the same files, and beside that curl run plus
# sha256sum, from the nginx fixture on loopback. Every command ends with sync.
# Then the peak RSS of the driver on two trees whose largest files differ.
# Usage: bench/install/run.sh [TOTAL_MIB FILES LARGEST_MIB LARGE_COUNT]
#   default 4096 3000 500 3 (about 4 GiB); CI smoke: 20 30 4 1.
# MEMORY_SIZES="100 1024" sets the largest files of the memory runs
# (MEMORY_SIZES= skips them). PROGRAMS="A B ..." also reads, for each of
# these builds of OrvoLauncher, the peak RSS of `--client T --config realm.toml
# update` on the same tree, three rounds taken in turn (an older build comes
# from an older checkout built in a folder of its own), of `--help`, and of
# the install of each memory run's tree. DRIVERS="NAME=PATH ..." puts other
# builds of orvo-install-driver into the full install's run.
# `run.sh small [FILES...]` runs small.sh instead: trees of many small files;
# `run.sh limited [FILES]` limited.sh: an install from a server of two at once.
# `run.sh big [MIB [COUNT]]` big.sh: an update replacing one of a few big files.
# Release build in $BUILD_DIR (default build-release).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-release}
[ -f "$build/build.ninja" ] || cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target orvo-bench-install orvo-install-driver >/dev/null
tool="$build/bin/orvo-bench-install"
driver="$build/bin/orvo-install-driver"
for t in nginx curl hyperfine /usr/bin/time sha256sum; do
  command -v "$t" >/dev/null || { echo "$t not found: scripts/setup installs it" >&2; exit 1; }
done
total=${1:-4096} files=${2:-3000} largest=${3:-500} large=${4:-3}
work=${WORK_DIR:-$build/bench-cache/install}
mkdir -p "$work"


seed() {  # seed NAME TOTAL FILES LARGEST LARGE: a cached tree
  local tree="$work/tree-$1"
  if [ ! -f "$tree/versions.json" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    "$tool" seed "$tree" "$2" "$3" "$4" "$5" >&2
  fi
  echo "$tree"
}

config() {  # config BASE FILE
  printf '[login]\nservice = "https://127.0.0.1:1/"\n[tls]\npublic_roots = false\n[patch]\nurl = "%s"\n' "$1" >"$2"
}

if [ "${1:-}" = small ]; then
  shift
  . "$here/small.sh"
  exit 0
fi
if [ "${1:-}" = limited ]; then
  shift
  . "$here/limited.sh"
  exit 0
fi
if [ "${1:-}" = big ]; then
  shift
  . "$here/big.sh"
  exit 0
fi

tree=$(seed "$total-$files-$largest-$large" "$total" "$files" "$largest" "$large")
coproc SERVER { "$tool" serve "$tree"; }
read -r base <&"${SERVER[0]}"
trap 'eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true' EXIT
config "$base" "$work/realm.toml"
target="$work/target"
while read -r path; do
  printf 'url = "%spatches/00001/files/%s"\noutput = "%s/%s"\n' "$base" "$path" "$target" "$path"
done <"$tree/files.txt" >"$work/curl.cfg"

echo "== full install: $(wc -l <"$tree/files.txt") files, $(du -sb "$tree/patches" | cut -f1) bytes"
others=()
for named in ${DRIVERS:-}; do
  others+=(-n "${named%%=*}" "${named#*=} update --config $work/realm.toml --root $target >/dev/null; sync")
done
hyperfine --runs "${RUNS:-3}" --prepare "rm -rf $target; sync" \
  -n orvo-install-driver "$driver update --config $work/realm.toml --root $target >/dev/null; sync" "${others[@]}" \
  -n curl "curl --parallel --parallel-max 4 --create-dirs -s -K $work/curl.cfg; sync" \
  -n curl+sha256sum "curl --parallel --parallel-max 4 --create-dirs -s -K $work/curl.cfg && find $target -type f -print0 | xargs -0 -P4 -n32 sha256sum >/dev/null; sync"

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
idle=$(rss "$driver" || true)
echo "idle driver (usage only): ${idle} KiB"
for program in ${PROGRAMS:-}; do
  echo "$program --help: $(rss "$program" --help) KiB peak"
done
rm -rf "$target"
echo "driver install of this tree: $(rss "$driver" update --config "$work/realm.toml" --root "$target") KiB peak"
for round in 1 2 3; do
  for program in ${PROGRAMS:-}; do
    rm -rf "$target"
    echo "$program, round $round: $(rss "$program" --client "$target" --config "$work/realm.toml" update) KiB peak"
  done
done
rm -rf "$target"
eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true
trap - EXIT

for mb in ${MEMORY_SIZES-100 1024}; do
  mtree=$(seed "mem-$mb" $((mb * 2)) 20 "$mb" 1)
  coproc SERVER { "$tool" serve "$mtree"; }
  read -r mbase <&"${SERVER[0]}"
  config "$mbase" "$work/mem.toml"
  rm -rf "$work/mem-target"
  echo "largest file $mb MB: $(rss "$driver" update --config "$work/mem.toml" --root "$work/mem-target") KiB peak (idle ${idle} KiB)"
  rm -rf "$work/mem-target"
  for program in ${PROGRAMS:-}; do
    echo "largest file $mb MB, $program: $(rss "$program" --client "$work/mem-target" --config "$work/mem.toml" update) KiB peak"
    rm -rf "$work/mem-target"
  done
  eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true
done
