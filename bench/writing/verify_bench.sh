#!/usr/bin/env bash
# Verifying: the engine's read-back of a burned session (writing::VerifyDisc: READ
# (10)s of 512 KB on a reading thread, SHA-256 on the other) against
# tavrin_read_floor, a plain loop of READ (10)s of the same size through the same
# transport: the channel's limit for reading.
#   bench/writing/verify_bench.sh BUILD_DIR [PROFILE]     (PROFILE default large)
# Environment:
#   TAVRIN_BENCH_DIR        work folder (default /tmp/tavrin-bench); trees are kept
#   VERIFY_BENCH_MB         megabytes of the tree and so of the session (default 200);
#                           `large` is scaled down to it, `tiny` is used as it is
#   RUNS                    rounds of floor + verify at time_scale 0 (default 5)
#   VERIFY_BENCH_TIME_SCALE the time scale of the real-time round (default 1: the
#                           drive reads at its speed); 0 leaves that round out
# The image is burned once (burn-iso onto a blank virtual DVD+R, time_scale 0); then
# each round reads it back with the floor and with the verifier, in turn. Rates are
# the reading's own (first READ to last), printed by tavrin_read_floor. The target:
# verify >= 0.90 of the floor at time_scale 0, judged by the median of each round's
# own ratio; at time_scale 1 both read at the drive's speed.
# Exit status: 0; 1 a burn, a read or a verify failed; 2 usage.
set -uo pipefail

usage() { echo "usage: $0 BUILD_DIR [PROFILE]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
build=$(cd "$1" && pwd) || usage
profile=${2:-large}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../common.sh"
cli="$build/tavrin-cli"
reader="$build/tavrin_read_floor"
for program in "$cli" "$reader"; do
    [ -x "$program" ] || { echo "$0: no $program: build the targets tavrin-cli and tavrin_read_floor" >&2; exit 2; }
done
megabytes=${VERIFY_BENCH_MB:-200}
runs=${RUNS:-5}
scale=${VERIFY_BENCH_TIME_SCALE:-1}
[[ $megabytes =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || usage

work=${TAVRIN_BENCH_DIR:-/tmp/tavrin-bench}
run_dir="$work/verifying"
results="$work/results"
rm -rf -- "$run_dir"
mkdir -p "$work/trees" "$run_dir" "$results" || exit 2

if [ "$profile" = large ]; then
    factor=$(awk -v m="$megabytes" 'BEGIN {printf "%.4f", m / 3075}')
    tree="$work/trees/large-$megabytes"
    args=(--scale "$factor")
else
    tree="$work/trees/$profile"
    args=()
fi
ensure_tree "$tree" "$profile" "${args[@]}" || exit 2
image="$run_dir/image.iso"
"$cli" save-iso -o "$image" "/=$tree" > "$run_dir/save-iso.log" 2>&1 || {
    echo "$0: save-iso failed: $(tail -n 2 "$run_dir/save-iso.log")" >&2; exit 1; }
bytes=$(stat -c %s "$image")
blocks=$(( (bytes + 2047) / 2048 ))

virtual_ini() {  # FILE TIME_SCALE
    printf '[recorder bench]\ntype = virtual\ndisc = disc\nmedia = dvd+r\nrecorder = tray\ntime_scale = %s\n' "$2" > "$1"
}
folder="$run_dir/virtual"
mkdir -p "$folder"
virtual_ini "$folder/recorders.ini" 0
export TAVRIN_ASPI_CONFIG="$folder/recorders.ini" TAVRIN_WAIT_SCALE=0
"$cli" burn-iso "$image" > "$folder/burn-iso.log" 2>&1 || {
    echo "$0: burn-iso failed: $(tail -n 2 "$folder/burn-iso.log")" >&2; exit 1; }
echo "tree $tree: $(find "$tree" -type f | wc -l) files; session of $blocks blocks ($bytes bytes) on a virtual DVD+R"

tsv="$results/verify.tsv"
printf 'time_scale\tcase\trun\tMB_s\tprocessor_s\n' > "$tsv"
failed=0
# One read-back; its rate (MB/s) and processor seconds on stdout, tab-separated,
# the program's lines in LOG.
rate() {  # LOG MODE ARGS...
    local log=$1
    shift
    if ! "$reader" "$@" > "$log" 2>&1; then
        echo "$0: tavrin_read_floor $*: $(tail -n 2 "$log")" >&2
        return 1
    fi
    sed -n 's/.*(processor \([0-9.]*\) s): \([0-9.]*\) MB\/s.*/\2\t\1/p' "$log" | tail -n 1
}
measure() {  # TIME_SCALE ROUNDS
    local i r
    virtual_ini "$folder/recorders.ini" "$1"
    for ((i = 1; i <= $2; i++)); do
        for label in floor verify; do
            if [ "$label" = floor ]; then
                r=$(rate "$folder/$label-$1-$i.log" floor "$blocks") || { failed=1; return; }
            else
                r=$(rate "$folder/$label-$1-$i.log" verify "$image") || { failed=1; return; }
            fi
            printf '%s\t%s\t%d\t%s\n' "$1" "$label" "$i" "$r" >> "$tsv"
        done
    done
}
measure 0 "$runs"
if [ "$scale" != 0 ]; then measure "$scale" 1; fi

python3 - "$tsv" <<'PY'
import statistics, sys
rows = {}
cpu = {}
for line in open(sys.argv[1]).read().splitlines()[1:]:
    scale, case, run, rate, processor = line.split("\t")
    rows.setdefault(scale, {}).setdefault(case, {})[run] = float(rate)
    cpu.setdefault(scale, {}).setdefault(case, []).append(float(processor))
print("| time_scale | floor MB/s (median) | verify MB/s (median) | / floor | / floor, same round (median) | processor s floor / verify (median) | >= 0.90 |")
print("|---|---:|---:|---:|---:|---:|---|")
for scale, cases in rows.items():
    floor, verify = cases.get("floor", {}), cases.get("verify", {})
    if not floor or not verify:
        print("| %s | failed | | | | | |" % scale)
        continue
    f, v = statistics.median(floor.values()), statistics.median(verify.values())
    pairs = [verify[r] / floor[r] for r in verify if r in floor]
    pair = statistics.median(pairs)
    used = "%.3f / %.3f" % (statistics.median(cpu[scale]["floor"]), statistics.median(cpu[scale]["verify"]))
    print("| %s | %.1f | %.1f | %.2f | %.2f | %s | %s |" % (scale, f, v, v / f, pair, used,
                                                         "met" if pair >= 0.90 else "missed"))
PY
exit $failed
