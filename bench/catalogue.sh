#!/usr/bin/env bash
# Times the catalogue (expand + collect + group) on a synthetic archive of
# a million segments against `find TREE -name '*.mp4' -type f` on the same
# tree, and prints the peak memory. Targets: at most 1.0 x find's wall time
# and 150 MB. The tree is built in /tmp and removed afterwards.
#   bench/catalogue.sh [HOURS] [RUNS]   (default 16667 hour folders, 5 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hours=${1:-16667}
runs=${2:-5}
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target catalogue_bench >/dev/null
bench="$root/build-bench/bench/catalogue_bench"

tree=$(mktemp -d /tmp/vorlimb-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
echo "building $hours hour folders of 60 segments (+3 files to drop each) in $tree ..."
"$bench" make "$tree" "$hours"

peak() { sed -n 's/.*group=\([0-9.]*\)$/\1/p' <<<"$1"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

# Both read the same folders from the page cache: one pass of each first.
find "$tree" -name '*.mp4' -type f >/dev/null
"$bench" run "$tree" >/dev/null

find_times=() bench_times=()
for ((i = 0; i < runs; i++)); do
  start=$(now)
  find "$tree" -name '*.mp4' -type f >/dev/null
  find_times+=("$(elapsed "$start")")
  start=$(now)
  report=$("$bench" run "$tree")
  bench_times+=("$(elapsed "$start")")
done
find_best=$(best "${find_times[@]}")
bench_best=$(best "${bench_times[@]}")

echo "$report"
echo "find:      best of $runs ${find_best}s  (${find_times[*]})"
echo "catalogue: best of $runs ${bench_best}s  (${bench_times[*]}), whole process"
echo "ratio:     $(awk -v a="$bench_best" -v b="$find_best" 'BEGIN { printf "%.2f", a / b }') x find (target <= 1.0)"
echo "peak:      $(peak "$report") MB (target <= 150)"
# The paths are most of the memory: the same tree typed as "." from inside.
relative=$(cd "$tree" && "$bench" run .)
echo "typed as \".\": $(peak "$relative") MB, $(sed -n 's/.*\(mean_path=[0-9.]*B\).*/\1/p' <<<"$relative")"
