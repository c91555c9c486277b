#!/usr/bin/env bash
# Prints what the installed ffmpeg writes on standard error during the joins
# the tool runs (concat list, streams copied, Matroska out), one line per
# CR or LF, each join headed by "### <what>". The status lines of
# status_lines.tsv were taken from this output; run it again to see what
# another ffmpeg version writes.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
for i in 1 2 3; do
  "${ff[@]}" -f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 \
    -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac "$dir/av$i.mp4"
  "${ff[@]}" -f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -c:a aac "$dir/a$i.mp4"
done
printf "file '%s'\n" "$dir"/av1.mp4 "$dir"/av2.mp4 "$dir"/av3.mp4 >"$dir/av.txt"
printf "file '%s'\n" "$dir"/a1.mp4 "$dir"/a2.mp4 "$dir"/a3.mp4 >"$dir/a.txt"

join() {
  echo "### $1"
  shift
  ffmpeg -nostdin -y "$@" 2>&1 >/dev/null | tr '\r' '\n' | grep -v '^$' || true
}
join "video and audio, copied" -safe 0 -f concat -i "$dir/av.txt" -c:v copy -c:a copy -f matroska "$dir/o1.mkv"
join "video and audio, copied, at the input's pace" -re -safe 0 -f concat -i "$dir/av.txt" -c:v copy -c:a copy -f matroska "$dir/o2.mkv"
join "audio re-encoded" -re -safe 0 -f concat -i "$dir/av.txt" -c:v copy -c:a aac -f matroska "$dir/o3.mkv"
join "audio only" -re -safe 0 -f concat -i "$dir/a.txt" -c:v copy -c:a copy -f matroska "$dir/o4.mkv"
join "video only" -re -safe 0 -f concat -i "$dir/av.txt" -c:v copy -an -f matroska "$dir/o5.mkv"
join "no output size" -safe 0 -f concat -i "$dir/av.txt" -c:v copy -c:a copy -f null -
join "two outputs" -safe 0 -f concat -i "$dir/av.txt" -c:v copy -c:a copy -f matroska "$dir/o6.mkv" -c:v copy -c:a copy -f matroska "$dir/o7.mkv"
join "list file missing" -safe 0 -f concat -i "$dir/missing.txt" -c:v copy -c:a copy -f matroska "$dir/o8.mkv"
printf "file '%s'\n" "$dir"/av1.mp4 "$dir"/nothere.mp4 >"$dir/missing.txt"
join "a listed source missing" -safe 0 -f concat -i "$dir/missing.txt" -c:v copy -c:a copy -f matroska "$dir/o9.mkv"
