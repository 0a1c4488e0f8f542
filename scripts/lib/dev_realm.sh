# shellcheck shell=bash
# Shell functions that run the development realm (tools/dev-realm) in the
# background of a script; sourced by scripts/demo and bench/window_start.
#
#   start_dev_realm PROGRAM DATA LOG
#       starts PROGRAM --data DATA (its output in LOG), sets realm_pid, and
#       waits up to 10 s for DATA/ready.json; returns 1 when it did not get
#       ready (it may still run: stop_realm stops it).
#   stop_realm      stops the realm, if it runs, and clears realm_pid.
#   stop_process PID
#       TERM, then waits for it to end; nothing for an empty PID.

realm_pid=

stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

stop_realm() { stop_process "$realm_pid"; realm_pid=; }

start_dev_realm() {
  local program=$1 data=$2 log=$3
  "$program" --data "$data" > "$log" 2>&1 &
  realm_pid=$!
  for _ in $(seq 100); do
    [ -f "$data/ready.json" ] && return 0
    kill -0 "$realm_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -f "$data/ready.json" ]
}
