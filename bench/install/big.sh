# An update that replaces one of a few big files (`scripts/bench install big
# [MIB [COUNT]]`, default 1024 4): patch 1 puts COUNT files of MIB MiB,
# patch 2 puts the second anew with the same length, so the update must
# hash the present file to know it is not the new one. From the nginx
# fixture on loopback, side by side in one hyperfine run, each starting from
# the version 1 install (the old second file copied back, `--prepare`) and
# ending with sync: the driver's update 1 to 2, and curl of that one file
# over the same copy. Then one traced update (strace -f --seccomp-bpf -ttt -T: only a few
# calls are stopped) shows its parts: the present file's hash, the download into the
# side file, the rename and the syncfs, each from its start in the update.
# DRIVERS="NAME=PATH ..." adds other builds of orvo-install-driver to the run.
# Sourced by run.sh, after its build and checks.
mib=${1:-1024} count=${2:-4}
command -v strace >/dev/null || { echo "strace not found: scripts/setup installs it" >&2; exit 1; }
tree="$work/big-$mib-$count"
if [ ! -f "$tree/update/versions.json" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  "$tool" seed-big "$tree" "$mib" "$count" >&2
fi
coproc SERVER { "$tool" serve "$tree"; }
read -r base <&"${SERVER[0]}"
trap 'eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true' EXIT
config "${base}full/" "$work/big-full.toml"
config "${base}update/" "$work/big-update.toml"
start="$work/big-start-$mib-$count" target="$work/big-target"
if [ "$(cat "$start/.orvo-version" 2>/dev/null)" != 1 ]; then
  rm -rf "$start"
  "$driver" update --config "$work/big-full.toml" --root "$start" >/dev/null
fi
rm -rf "$target"
cp -a "$start" "$target"
changed=$(cat "$tree/files2.txt")
reset="cp $start/$changed $target/$changed; printf 1 >$target/.orvo-version; rm -f $target/$changed.orvo-download; sync"

runs=(-n orvo-install-driver "$driver update --config $work/big-update.toml --root $target >/dev/null; sync")
for named in ${DRIVERS:-}; do
  runs+=(-n "${named%%=*}" "${named#*=} update --config $work/big-update.toml --root $target >/dev/null; sync")
done
echo "== update replacing $changed, one of $count files of $mib MiB"
hyperfine --runs "${RUNS:-5}" --prepare "$reset" "${runs[@]}" \
  -n curl "curl -s -o $target/$changed ${base}update/patches/00002/files/$changed; sync"

# The parts of one update, from its trace.
bash -c "$reset"
trace="$work/big-trace"
rm -rf "$trace"
mkdir -p "$trace"
strace -f -ff --seccomp-bpf -ttt -T -qq -e trace=execve,openat,close,rename,syncfs,fsync -o "$trace/t" \
  "$driver" update --config "$work/big-update.toml" --root "$target" >/dev/null
python3 - "$trace" "$target/$changed" <<'EOF'
import os, re, sys
trace, dest = sys.argv[1], sys.argv[2]
side = dest + ".orvo-download"
opened = {}  # (pid, fd) -> (what, at)
parts = []
line_re = re.compile(r"^(\d+\.\d+) (\w+)\((.*)\) += (-?\d+)[^<]*(?:<(\d+\.\d+)>)?")
lines, first, last = [], None, None
for name in os.listdir(trace):
    pid = name.split(".")[-1]
    for line in open(os.path.join(trace, name)):
        stamp = re.match(r"^(\d+\.\d+) ", line)
        if stamp:
            at = float(stamp.group(1))
            first = at if first is None else min(first, at)
            last = at if last is None else max(last, at)
        m = line_re.match(line)
        if m:
            lines.append((float(m.group(1)), pid, m))
lines.sort(key=lambda t: t[0])
start = first
for at, pid, m in lines:
    call, args, ret, took = m.group(2), m.group(3), int(m.group(4)), float(m.group(5) or 0)
    if call == "openat" and ret >= 0:
        name = re.search(r'"([^"]*)"', args).group(1)
        if name == dest and "O_RDONLY" in args:
            opened[(pid, ret)] = ("hash of the present file", at)
        elif name == side and "O_CREAT" in args:
            opened[(pid, ret)] = ("download into the side file", at)
    elif call == "close" and (pid, int(args)) in opened:
        what, began = opened.pop((pid, int(args)))
        parts.append((what, began, at + took))
    elif call == "rename" and ret == 0 and f'"{dest}"' in args:
        parts.append(("rename into place", at, at + took))
    elif call == "syncfs" and ret == 0:
        parts.append(("syncfs", at, at + took))
parts.append(("whole update (traced)", first, last))
for what, began, ended in parts:
    print(f"{what}: {began - start:.3f} s to {ended - start:.3f} s ({ended - began:.3f} s)")
EOF
rm -rf "$target" "$trace"
eval "exec ${SERVER[1]}>&-"; wait "$SERVER_PID" 2>/dev/null || true
trap - EXIT
