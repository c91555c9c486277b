#!/usr/bin/env bash
# Whole runs of the tool on an archive of a million segments, from its start
# to the first line of the first group (the search, the presence check, the
# grouping), against `find TREE -name '*.mp4' -type f` on the same tree, in
# rounds whose order rotates; median and spread (lowest-highest) of each,
# the load before and after, and the tool's peak memory at that line.
# Target: at most 0.90 x find. With a second binary given (a build that
# waits for the presence check before it searches), both are run in the
# same rounds, so that the search beside the check shows what it saves.
#
#   bench/first_group.sh [VORLIMB_BINARY [OTHER_BINARY]] [HOURS] [ROUNDS]
#
# Default binary: build-bench/app/vorlimb, whose bench/ folder has
# catalogue_bench to make the tree (16667 hour folders of 60 segments and 3
# files to drop: 1.05 million files by default; 7 rounds). The tree is made
# in a temporary folder under TMPDIR and removed at the end; the run needs
# ffmpeg on PATH, as its presence check is part of what is timed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build-bench/app/vorlimb}
other=${2:-}
hours=${3:-16667}
rounds=${4:-7}
[ -x "$tool" ] || { echo "no vorlimb at $tool: build the bench preset first" >&2; exit 1; }
[ -z "$other" ] || [ -x "$other" ] || { echo "no vorlimb at $other" >&2; exit 1; }
maker=$(cd "$(dirname "$tool")/../bench" && pwd)/catalogue_bench
[ -x "$maker" ] || { echo "no catalogue_bench beside $tool: build the bench preset" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlimb-first-group.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
"$maker" make "$work/tree" "$hours" > /dev/null
files=$(find "$work/tree" -type f | wc -l)

now() { date +%s.%N; }

# "seconds peak_kb": from the start of the tool to the first line after
# "将要合并", and its peak memory then; the run is ended there.
first_group() {
  local start line seen=0 took peak
  rm -rf "$work/out"
  start=$(now)
  coproc RUN { exec "$1" -o "$work/out" "$work/tree"; }
  local pid=$RUN_PID
  while IFS= read -r line <&"${RUN[0]}"; do
    if ((seen)); then break; fi
    [[ $line == 将要合并* ]] && seen=1
  done
  took=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.6f", b - a }')
  peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" || true
  ((seen)) || { echo "the tool never reached its groups" >&2; exit 1; }
  echo "$took $peak"
}

# shellcheck source=bench/spread.sh
source "$root/bench/spread.sh"

# Every side finds the tree in the caches.
find "$work/tree" -name '*.mp4' -type f > /dev/null
first_group "$tool" > /dev/null
[ -z "$other" ] || first_group "$other" > /dev/null

sides=(find tool)
if [ -n "$other" ]; then sides+=(other); fi
declare -a find_s=() tool_s=() tool_ratio=() tool_mb=() other_s=() other_ratio=() other_mb=()
load_before=$(cut -d' ' -f1 /proc/loadavg)
for ((round = 0; round < rounds; round++)); do
  declare -A got=()
  n=${#sides[@]}
  for ((k = 0; k < n; k++)); do
    side=${sides[$(((k + round) % n))]}
    case $side in
      find)
        start=$(now)
        find "$work/tree" -name '*.mp4' -type f > /dev/null
        got[find]=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.6f", b - a }')
        ;;
      tool) got[tool]=$(first_group "$tool") ;;
      other) got[other]=$(first_group "$other") ;;
    esac
  done
  f=${got[find]}
  find_s+=("$f")
  read -r t p <<< "${got[tool]}"
  tool_s+=("$t") tool_mb+=("$(awk -v v="$p" 'BEGIN { print v / 1024 }')")
  tool_ratio+=("$(awk -v a="$t" -v b="$f" 'BEGIN { print a / b }')")
  if [ -n "$other" ]; then
    read -r t p <<< "${got[other]}"
    other_s+=("$t") other_mb+=("$(awk -v v="$p" 'BEGIN { print v / 1024 }')")
    other_ratio+=("$(awk -v a="$t" -v b="$f" 'BEGIN { print a / b }')")
  fi
  unset got
done
echo "$files files in $hours hour folders; $rounds rounds, load $load_before at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
echo "  find:                $(spread '%.3f' "${find_s[@]}") s"
echo "  $tool to its first group line: $(spread '%.3f' "${tool_s[@]}") s, $(spread '%.3f' "${tool_ratio[@]}") x find, peak $(spread '%.1f' "${tool_mb[@]}") MB"
if [ -n "$other" ]; then
  echo "  $other to its first group line: $(spread '%.3f' "${other_s[@]}") s, $(spread '%.3f' "${other_ratio[@]}") x find, peak $(spread '%.1f' "${other_mb[@]}") MB"
fi
