#!/usr/bin/env bash
# scripts/demo --window against a build:
#   demo_window_test.sh no-display BUILD_DIR WORK_DIR
#     without a display it says so and ends with 77, nothing made or wiped;
#   demo_window_test.sh stop BUILD_DIR WORK_DIR
#     offscreen, TERM once the window has read the realm's lists: the demo
#     ends at once with 143, the launcher and the realm are gone.
set -uo pipefail
case_name=$1 build_dir=$2 work=$3
demo=$(dirname "${BASH_SOURCE[0]}")/../../../scripts/demo
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$case_name" in
  no-display)
    rm -rf -- "$work"
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$demo" --window --no-setup \
          --build-dir "$build_dir" --work-dir "$work" 2>&1)
    rc=$?
    [ "$rc" -eq 77 ] || fail "status $rc, not 77: $out"
    [ "$out" = "demo: --window needs a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM); run it in a desktop session, or run scripts/demo for the command line." ] ||
      fail "the line: $out"
    [ ! -e "$work" ] || fail "$work was made"
    ;;
  stop)
    # The demo wipes WORK itself, but a log left from an earlier run would
    # be read before that.
    rm -rf -- "$work"
    out_file=$(mktemp)
    trap 'rm -f -- "$out_file"' EXIT
    runtime=$(mktemp -d)
    chmod 700 "$runtime"
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime "$demo" --window --no-setup --build-dir "$build_dir" \
      --work-dir "$work" > "$out_file" 2>&1 &
    demo_pid=$!
    seen=0
    for _ in $(seq 600); do
      if grep -q "GET /realms.json 200" "$work/realm.log" 2>/dev/null &&
         grep -q "GET /patch/versions.json 200" "$work/realm.log" 2>/dev/null; then
        seen=1; break
      fi
      kill -0 "$demo_pid" 2>/dev/null || break
      sleep 0.1
    done
    launcher_pid=$(sed -n 's/^demo: the window runs as process \([0-9]*\)$/\1/p' "$out_file")
    if [ "$seen" != 1 ]; then
      kill -TERM "$demo_pid" 2>/dev/null; wait "$demo_pid"
      fail "the window never read the realm's lists: $(cat "$out_file") $(cat "$work/realm.log" 2>/dev/null)"
    fi
    [ -n "$launcher_pid" ] || fail "no launcher process named: $(cat "$out_file")"
    kill -TERM "$demo_pid"
    wait "$demo_pid"
    rc=$?
    rm -rf -- "$runtime"
    [ "$rc" -eq 143 ] || fail "status $rc, not 143: $(cat "$out_file")"
    ! kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher $launcher_pid still runs"
    [ ! -e "$work/realm/ready.json" ] || fail "the realm's ready.json is still there"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
