#!/usr/bin/env bash
# The window's memory at rest on the sign-in page: the real program, offscreen
# (or on the platform QT_QPA_PLATFORM names, xcb on DISPLAY say), against a
# development realm started here (as scripts/demo runs it).
#
#   bench/window_memory/run.sh [ROUNDS [SECONDS]]
#
# Each run copies the program into a fresh folder (its settings land beside
# it), starts its window, waits for the first check (the realm has served the
# realm list and the versions), then SECONDS more (default 5), and reads
# /proc/PID/status (VmRSS and its anonymous, file and shared parts) and the
# size of every in-memory file the process holds open (the window module's:
# VmRSS does not count its pages that are not mapped). The footprint is the
# two added. PROGRAMS="A B ..." puts those builds of OrvoLauncher side by
# side, in turn in each of ROUNDS rounds (default 3); an older build comes
# from an older checkout built in a folder of its own. Without PROGRAMS: the
# release build's own. The realm program is the release build's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
usage() { sed -n '6,6s/^# \{0,1\}//p' "$0" >&2; exit 2; }
whole() { [[ $1 =~ ^[1-9][0-9]*$ ]] || usage; }
[ $# -le 2 ] || usage
rounds=${1:-3} settle=${2:-5} platform=${QT_QPA_PLATFORM:-offscreen}
whole "$rounds"
whole "$settle"

build=${BUILD_DIR:-build-release}
if [ ! -f "$build/build.ninja" ]; then cmake --preset release -B "$build" > /dev/null; fi
cmake --build "$build" -j "${JOBS:-4}" --target OrvoLauncher orvo-dev-realm > /dev/null
read -r -a programs <<< "${PROGRAMS:-$build/bin/OrvoLauncher}"
for program in "${programs[@]}"; do
  [ -x "$program" ] || { echo "bench: no program at $program" >&2; exit 1; }
done

work=$(mktemp -d)
launcher_pid=
# shellcheck source=scripts/lib/dev_realm.sh
. scripts/lib/dev_realm.sh
trap 'stop_process "$launcher_pid"; stop_realm; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
realm_log=$work/realm.log
if ! start_dev_realm "$build/bin/orvo-dev-realm" "$work/realm" "$realm_log"; then
  echo "bench: the development realm did not get ready; its log:" >&2
  cat "$realm_log" >&2
  exit 1
fi

# The realm's log since line $1 holds both requests of a first check.
checked() { tail -n "+$(($1 + 1))" "$realm_log" | grep -q 'GET /realms.json ' &&
  tail -n "+$(($1 + 1))" "$realm_log" | grep -q 'GET /patch/versions.json '; }

status_kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$2/status"; }

# The bytes of the process's in-memory files (memfd), each counted once.
memfd_bytes() {
  local fd bytes=0
  declare -A seen=()
  for fd in /proc/"$1"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == /memfd:* ]] || continue
    local inode size
    read -r inode size < <(stat -L -c '%i %s' "$fd" 2>/dev/null) || continue
    [ -z "${seen[$inode]:-}" ] || continue
    seen[$inode]=1
    bytes=$((bytes + size))
  done
  echo "$bytes"
}

# One run of program $1 (name $2): prints name, VmRSS, RssAnon, RssFile,
# RssShmem, in-memory files (KiB) and their sum with VmRSS (KiB).
measure() {
  local program=$1 name=$2 dir lines
  dir=$(mktemp -d "$work/launcher.XXXXXX")
  cp -- "$program" "$dir/OrvoLauncher"
  lines=$(wc -l < "$realm_log")
  XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=$platform ORVO_CONFIG=$work/realm/realm.toml \
    ORVO_TRUST=$work/realm/ca.pem "$dir/OrvoLauncher" > "$dir/out.log" 2>&1 &
  launcher_pid=$!
  for _ in $(seq 300); do
    checked "$lines" && break
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! checked "$lines" || ! kill -0 "$launcher_pid" 2>/dev/null; then
    echo "bench: $name did not reach its first check; its output:" >&2
    cat "$dir/out.log" >&2
    exit 1
  fi
  sleep "$settle"
  local rss anon file shmem memfd
  rss=$(status_kib VmRSS "$launcher_pid")
  anon=$(status_kib RssAnon "$launcher_pid")
  file=$(status_kib RssFile "$launcher_pid")
  shmem=$(status_kib RssShmem "$launcher_pid")
  memfd=$(($(memfd_bytes "$launcher_pid") / 1024))
  stop_process "$launcher_pid"
  launcher_pid=
  echo "$name $rss $anon $file $shmem $memfd $((rss + memfd))"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "machine: $(nproc) cores, $(uptime | sed 's/.*load average/load average/'); platform $platform"
echo "program: VmRSS, RssAnon, RssFile, RssShmem, in-memory files, VmRSS + in-memory files (KiB)"
results=$work/results
for round in $(seq "$rounds"); do
  for i in "${!programs[@]}"; do
    row=$(measure "${programs[$i]}" "$((i + 1))")
    echo "$row" >> "$results"
    read -r _ rss anon file shmem memfd total <<< "$row"
    echo "round $round, ${programs[$i]}: $rss $anon $file $shmem $memfd $total KiB ($(mib "$total") MiB)"
  done
done
echo "machine after: $(uptime | sed 's/.*load average/load average/')"
for i in "${!programs[@]}"; do
  awk -v n="$((i + 1))" '$1 == n { print $7 }' "$results" | sort -n | awk -v name="${programs[$i]}" '
    { v[NR] = $1 }
    END { printf "%s: VmRSS + in-memory files median %.1f MiB, min %.1f, max %.1f (%d runs)\n",
          name, v[int((NR + 1) / 2)] / 1024, v[1] / 1024, v[NR] / 1024, NR }'
done
