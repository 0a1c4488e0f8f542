# A full install from a server that limits its clients (`scripts/bench
# install limited [FILES]`, default 2000; KIB=16 the files' size): the tree
# of `seed-small`, served by `orvo-bench-install serve-limited` on loopback,
# which runs two requests at once and answers the rest 503, or 429 with
# "Retry-After: 1". Each run is one install from an empty folder, ending
# with sync, timed with its outcome and the refused answers it met; beside
# it the same install from that server without a limit, and curl
# --parallel-max 2 (a client that asks for exactly two at once) from the
# limited one. Sourced by run.sh, after its build and checks: tool, driver,
# work and config come from there.
kib=${KIB:-16}
files=${1:-2000}
tree="$work/small-$files-$kib"
if [ ! -f "$tree/full/versions.json" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  "$tool" seed-small "$tree" "$files" "$kib" >&2
fi
target="$work/limited-target"

# one NAME COMMAND...: one timed run, then the server's counts since the last.
one() {
  local name=$1 start end rc=0 counts served refused
  shift
  rm -rf "$target"
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/limited.err" || rc=$?
  sync
  end=$(date +%s.%N)
  echo >&"${SERVER[1]}"
  read -r counts <&"${SERVER[0]}"
  served=$(awk '{print $2}' <<<"$counts") refused=$(awk '{print $4}' <<<"$counts")
  printf '%-38s %s s  status %d  answers %6d  refused %5d  peak %s\n' "$name" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')" "$rc" $((served - last_served)) $((refused - last_refused)) \
    "$(awk '{print $6}' <<<"$counts")"
  last_served=$served last_refused=$refused
  [ "$rc" = 0 ] || sed -n '$p' "$work/limited.err"
}

echo "== full install of $files files of $kib KiB from a server of two requests at once"
for server in "1000 503" "2 503" "2 429 1"; do
  # shellcheck disable=SC2086 # the words are the server's arguments
  coproc SERVER { "$tool" serve-limited "$tree/full" $server; }
  read -r base <&"${SERVER[0]}"
  trap 'eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true' EXIT
  config "$base" "$work/limited.toml"
  last_served=0 last_refused=0
  read -r at_once status retry <<<"$server"
  label="at once $at_once, $status${retry:+ Retry-After $retry}"
  [ "$at_once" = 1000 ] && label="no limit"
  for _ in $(seq "${RUNS:-3}"); do
    one "driver, $label" "$driver" update --config "$work/limited.toml" --root "$target"
  done
  if [ "$at_once" = 2 ] && [ -z "$retry" ]; then
    while read -r path; do
      printf 'url = "%spatches/00001/files/%s"\noutput = "%s/%s"\n' "$base" "$path" "$target" "$path"
    done <"$tree/files.txt" >"$work/limited-curl.cfg"
    for _ in $(seq "${RUNS:-3}"); do
      one "curl 2, $label" curl --parallel --parallel-max 2 --create-dirs -s -f -K "$work/limited-curl.cfg"
    done
  fi
  eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true
  trap - EXIT
done
rm -rf "$target"
