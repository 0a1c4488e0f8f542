# Trees of many small files (`scripts/bench install small [FILES...]`,
# default 10000 30000; KIB=16 their size, PER_FOLDER=300 files a folder), from the nginx fixture on
# loopback, in one hyperfine run per tree and step, every command ending
# with sync:
#   full install: orvo-install-driver update from an empty folder beside
#     curl --parallel --parallel-max 8 of the same files;
#   1 % update: the driver's update from version 1 (patch 2 puts every
#     hundredth file anew) beside curl of those files over the same copy of
#     the version 1 install;
# then the driver's peak RSS for the full install. DRIVERS="NAME=PATH ..."
# adds other builds of orvo-install-driver (an older checkout's) to each run.
# Sourced by run.sh, after its build and checks: tool, driver, work and
# config come from there.
kib=${KIB:-16} per_folder=${PER_FOLDER:-300}

urls() {  # urls BASE PATCH LIST TARGET: a curl config
  while read -r path; do
    printf 'url = "%spatches/%s/files/%s"\noutput = "%s/%s"\n' "$1" "$2" "$path" "$4" "$path"
  done <"$3"
}

for files in ${@:-10000 30000}; do
  tree="$work/small-$files-$kib-$per_folder"
  if [ ! -f "$tree/update/versions.json" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    "$tool" seed-small "$tree" "$files" "$kib" "$per_folder" >&2
  fi
  coproc SERVER { "$tool" serve "$tree"; }
  read -r base <&"${SERVER[0]}"
  trap 'eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true' EXIT
  config "${base}full/" "$work/small-full.toml"
  config "${base}update/" "$work/small-update.toml"
  target="$work/small-target"
  urls "${base}full/" 00001 "$tree/files.txt" "$target" >"$work/small-full.cfg"
  urls "${base}update/" 00002 "$tree/files2.txt" "$target" >"$work/small-update.cfg"
  # The version 1 install every update starts from.
  start="$work/small-start-$files"
  if [ "$(cat "$start/.orvo-version" 2>/dev/null)" != 1 ]; then
    rm -rf "$start"
    "$driver" update --config "$work/small-full.toml" --root "$start" >/dev/null
  fi

  full=(-n orvo-install-driver "$driver update --config $work/small-full.toml --root $target >/dev/null; sync")
  update=(-n orvo-install-driver "$driver update --config $work/small-update.toml --root $target >/dev/null; sync")
  for named in ${DRIVERS:-}; do
    full+=(-n "${named%%=*}" "${named#*=} update --config $work/small-full.toml --root $target >/dev/null; sync")
    update+=(-n "${named%%=*}" "${named#*=} update --config $work/small-update.toml --root $target >/dev/null; sync")
  done
  echo "== full install: $files files of $kib KiB"
  hyperfine --runs "${RUNS:-5}" --prepare "rm -rf $target; sync" "${full[@]}" \
    -n "curl 8" "curl --parallel --parallel-max 8 --create-dirs -s -K $work/small-full.cfg; sync"
  echo "== 1 % update: $(wc -l <"$tree/files2.txt") of $files files"
  hyperfine --runs "${RUNS:-5}" --prepare "rm -rf $target; cp -a $start $target; sync" "${update[@]}" \
    -n "curl 8" "curl --parallel --parallel-max 8 --create-dirs -s -K $work/small-update.cfg; sync"
  for named in "orvo-install-driver=$driver" ${DRIVERS:-}; do
    rm -rf "$target"
    peak=$(/usr/bin/time -v "${named#*=}" update --config "$work/small-full.toml" --root "$target" 2>&1 >/dev/null |
      sed -n 's/.*Maximum resident set size (kbytes): //p')
    echo "${named%%=*}, install of $files files: $peak KiB peak"
  done
  rm -rf "$target"
  eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true
  trap - EXIT
done
