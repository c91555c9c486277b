#!/usr/bin/env bash
# Wall time of the whole tool over one day of 1,440 one-second segments (one
# a minute), against the bare ffmpeg concat of the same list, in one run.
# The tool adds the walk, the list file, the console, the input and output
# checks, the flush and the renames; the ratio should stay at or below 1.03,
# the checks of the inputs (read in the process, never by starting ffmpeg)
# at or below 1 % of the bare join, and the output folder's lock with the
# checks that the sources stay as they were at or below 0.5 %.
#
#   bench/join_day.sh [VORLIMB_BINARY] [REPEATS]
#
# Default binary: build-bench/app/vorlimb (cmake --preset bench && cmake
# --build build-bench), whose bench/ folder has the helpers for the input
# checks' rows. Each side runs REPEATS times (default 5),
# alternating; the medians are compared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build-bench/app/vorlimb}
repeats=${2:-5}
[ -x "$tool" ] || { echo "no vorlimb at $tool: build the bench preset first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlimb-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/day" "$work/out" "$work/split"

# One long recording cut at every second gives 1,440 real segments quickly.
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=1440 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1440 \
  -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac \
  -f segment -segment_time 1 -reset_timestamps 1 -segment_format mp4 "$work/split/%04d.mp4"
i=0
for file in "$work"/split/*.mp4; do
  printf -v start '20231005%02d%02d00' $((i / 60)) $((i % 60))
  printf -v end '20231005%02d%02d01' $((i / 60)) $((i % 60))
  mv "$file" "$work/day/${start}_${end}.mp4"
  i=$((i + 1))
done
count=$(ls "$work/day" | wc -l)
[ "$count" -eq 1440 ] || { echo "made $count segments, not 1440" >&2; exit 1; }

list="$work/list.txt"
for file in "$work"/day/*.mp4; do printf "file '%s'\n" "$file"; done > "$list"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
bare_times=()
tool_times=()
for ((run = 0; run < repeats; run++)); do
  start=$(now)
  ffmpeg -safe 0 -f concat -i "$list" -c:v copy -c:a copy -f matroska "$work/bare.mkv" </dev/null >/dev/null 2>&1
  bare_times+=("$(since "$start")")
  rm -f "$work/bare.mkv"

  start=$(now)
  "$tool" -o "$work/out" "$work/day" </dev/null >/dev/null 2>&1
  tool_times+=("$(since "$start")")
  [ -f "$work/out/2023-10/05.mkv" ] || { echo "the tool wrote no output" >&2; exit 1; }
  rm -rf "$work/out"/*
  for file in "$work"/day/*.old; do mv "$file" "${file%.old}"; done
done

start=$(now)
ffmpeg -version >/dev/null
check=$(since "$start")

# The input checks alone over the day, and the per-file cost of each reader.
bench_dir=$(dirname "$tool")/../bench
checks=
if [ -x "$bench_dir/merge_bench_driver" ]; then
  check_times=()
  for ((run = 0; run < repeats; run++)); do
    check_times+=("$("$bench_dir/merge_bench_driver" --check "$work"/day/*.mp4)")
  done
  checks=$(printf '%s\n' "${check_times[@]}" | sort -n | sed -n "$(( (repeats + 1) / 2 ))p")
fi
guards=
if [ -x "$bench_dir/source_check_bench" ]; then
  mkdir -p "$work/out/2023-10"
  guard_times=()
  for ((run = 0; run < repeats; run++)); do
    guard_times+=("$("$bench_dir/source_check_bench" "$work/out/2023-10/05.mkv" "$work"/day/*.mp4)")
  done
  guards=$(printf '%s\n' "${guard_times[@]}" | sort -n | sed -n "$(( (repeats + 1) / 2 ))p")
fi

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bare=$(median "${bare_times[@]}")
whole=$(median "${tool_times[@]}")
echo "segments:        1440 x 1 s, 640x360, h264 + aac"
echo "bare ffmpeg:     ${bare} s (median of $repeats: ${bare_times[*]})"
echo "vorlimb:         ${whole} s (median of $repeats: ${tool_times[*]})"
echo "ffmpeg -version: ${check} s (the start-up's presence check, inside the tool's time)"
echo "ratio:           $(awk -v a="$whole" -v b="$bare" 'BEGIN { printf "%.3f", a / b }')"
if [ -n "$guards" ]; then
  echo "lock and source checks: ${guards} s ($(awk -v a="$guards" -v b="$bare" 'BEGIN { printf "%.3f", 100 * a / b }') % of the bare join, inside the tool's time)"
fi
if [ -n "$checks" ]; then
  echo "input checks:    ${checks} s ($(awk -v a="$checks" -v b="$bare" 'BEGIN { printf "%.2f", 100 * a / b }') % of the bare join, inside the tool's time)"
  "$bench_dir/media_reader_bench" 3 "$work"/day/*.mp4
  mkdir -p "$work/raw"
  ffmpeg -nostdin -v error -i "$work/day/$(ls "$work/day" | head -n 1)" -c:v copy -an -f h264 "$work/raw/a.mp4"
  printf 'bare H.264 (fallback only): '
  "$bench_dir/media_reader_bench" 20 "$work/raw/a.mp4" | tail -n 1
fi
