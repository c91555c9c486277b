#!/usr/bin/env bash
# Whole runs of the tool over one day of segments against bare ffmpeg
# joining the same list at the path a user would write (list.txt beside the
# day's folder), in paired rounds whose order alternates; each figure is the
# median of the rounds with their spread (lowest-highest). Two days: 1,440
# one-second segments, and a camera's day of 1,440 one-minute segments
# (1280x720, 15 fps, about 185 kbit/s, 2 GB). Per day it prints:
# - the whole run against bare ffmpeg (targets: at or below 1.00 on the
#   short day), and the tool's ffmpeg alone against bare ffmpeg;
# - the tool's own work (the whole run less its ffmpeg runs) as a share of
#   its join (targets: 1.5 % on the short day, 0.3 % on the camera's day),
#   and by phase, from bench/phase_clock preloaded into the tool; the
#   presence check (ffmpeg -version) is shown apart, as it is another run of
#   ffmpeg;
# - the peak memory of the tool's ffmpeg beside bare ffmpeg's (target:
#   within 32 MB), and on the short day its page faults with TMPDIR (where
#   the list file goes) of three lengths, which should not differ.
# On the short day also the clean-up by renaming against deleting (-d), in
# paired rounds of the tool alone on a copy of the day: own work and its
# clean-up phase for each.
# Then, on the short day, the checks of the inputs (at or below 1 % of the
# bare join) and the output folder's lock with the checks that the sources
# stay as they were (at or below 0.5 %), and the readers' cost per file.
#
#   bench/join_day.sh [VORLIMB_BINARY] [ROUNDS] [DAYS]
#
# Default binary: build-bench/app/vorlimb (cmake --preset bench && cmake
# --build --preset bench), whose bench/ folder has the helpers. ROUNDS
# defaults to 7. DAYS is "short", "camera" or "both" (the default). The
# footage is made once and kept in that bench/ folder (footage/); a rerun
# starts at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build-bench/app/vorlimb}
rounds=${2:-7}
days=${3:-both}
case $days in short | camera | both) ;; *) echo "DAYS is short, camera or both, not $days" >&2; exit 1 ;; esac
[ -x "$tool" ] || { echo "no vorlimb at $tool: build the bench preset first" >&2; exit 1; }
bench_dir=$(cd "$(dirname "$tool")/../bench" && pwd)
usage=$bench_dir/child_usage
clock=$bench_dir/libphase_clock.so
if [ ! -x "$usage" ] || [ ! -f "$clock" ]; then
  echo "no child_usage or phase_clock in $bench_dir: build the bench preset" >&2
  exit 1
fi
footage=$bench_dir/footage
mkdir -p "$footage"

# Names the segments of one day as the camera does and writes list.txt.
name_day() {
  local set=$1 date=$2 length=$3 i=0 file start end
  mkdir -p "$set/day"
  for file in "$set"/split/*.mp4; do
    printf -v start '%s%02d%02d00' "$date" $((i / 60)) $((i % 60))
    printf -v end '%s%02d%02d%02d' "$date" $((i / 60)) $((i % 60)) "$length"
    mv "$file" "$set/day/${start}_${end}.mp4"
    i=$((i + 1))
  done
  rmdir "$set/split"
  local count
  count=$(find "$set/day" -name '*.mp4' | wc -l)
  [ "$count" -eq 1440 ] || { echo "made $count segments, not 1440" >&2; exit 1; }
  for file in "$set"/day/*.mp4; do printf "file '%s'\n" "$file"; done > "$set/list.txt"
  # Finished long ago, as a day's segments are: the tool leaves fresh ones.
  find "$set/day" -name '*.mp4' -exec touch -d '1 hour ago' {} +
  touch "$set/complete"
}

# One long recording cut at every second gives 1,440 real segments quickly.
short=$footage/short
if [ ! -f "$short/complete" ]; then
  rm -rf "$short" && mkdir -p "$short/split"
  ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=1440 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1440 \
    -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac \
    -f segment -segment_time 1 -reset_timestamps 1 -segment_format mp4 "$short/split/%04d.mp4"
  name_day "$short" 20231005 1
fi

# A camera's minute, copied for every minute of the day.
camera=$footage/camera
if [ ! -f "$camera/complete" ]; then
  rm -rf "$camera" && mkdir -p "$camera/split"
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=15:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=16000:duration=60 \
    -c:v libx264 -preset veryfast -b:v 160k -maxrate 200k -bufsize 400k -g 30 -pix_fmt yuv420p \
    -c:a aac -b:a 24k -ac 1 "$camera/minute.mp4"
  for i in $(seq -w 0 1439); do cp "$camera/minute.mp4" "$camera/split/$i.mp4"; done
  name_day "$camera" 20231006 59
fi

work=$(mktemp -d "$footage/run-XXXXXX")
# A run cut short leaves its sources set aside: they are put back.
restore() {
  local file
  for file in "$1"/day/*.old; do [ -e "$file" ] && mv "$file" "${file%.old}"; done
  return 0
}
trap 'rm -rf "$work"; restore "$short"; restore "$camera"' EXIT
restore "$short"
restore "$camera"

# Output removed before the next run, and what the system still writes of
# it flushed, so that no run pays for the one before.
settle() {
  rm -rf "$work/out" "$work/bare.mkv"
  sync -f "$work"
}

# "wall user sys maxrss_kb minflt status" of bare ffmpeg on the set's list.
bare() {
  (cd "$1" && "$usage" ffmpeg -safe 0 -f concat -i list.txt -c:v copy -c:a copy -f matroska "$work/bare.mkv")
}

# The same of the tool over the set's day; its phases go to $work/phases.
whole() {
  VORLIMB_PHASES=$work/phases LD_PRELOAD=$clock "$usage" "$tool" -o "$work/out" "$1/day"
  [ -f "$work/out/$2" ] || { echo "the tool wrote no output" >&2; exit 1; }
  restore "$1"
}

# shellcheck source=bench/spread.sh
source "$root/bench/spread.sh"

run_day() {
  local set=$1 output=$2 title=$3
  local -a bare_wall=() tool_wall=() whole_ratio=() ffmpeg_ratio=() own_share=() own_ms=()
  local -a startup=() check=() before=() after=() flushes=() between=() cleanup=() outside=()
  local -a own_cpu=() bare_rss=() tool_rss=() rss_gap=() bare_flt=() tool_flt=()
  : > "$work/phases"
  # Untimed, so that both sides find the footage in the page cache.
  bare "$set" > /dev/null
  settle
  whole "$set" "$output" > /dev/null
  settle
  : > "$work/phases"
  local load_before
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  for ((round = 0; round < rounds; round++)); do
    local b w
    if ((round % 2 == 0)); then
      b=$(bare "$set"); settle
      w=$(whole "$set" "$output"); settle
    else
      w=$(whole "$set" "$output"); settle
      b=$(bare "$set"); settle
    fi
    local bw brss bflt ww
    read -r bw _ _ brss bflt _ <<< "$b"
    read -r ww _ <<< "$w"
    local p
    p=$(tail -n 1 "$work/phases")
    local pstart pcheck pbefore pjoin pafter pflush pbetween pclean _ _ jrss jflt pcpu
    read -r pstart pcheck pbefore pjoin pafter pflush pbetween pclean _ _ jrss jflt pcpu <<< "$p"
    bare_wall+=("$bw")
    tool_wall+=("$ww")
    whole_ratio+=("$(awk -v a="$ww" -v b="$bw" 'BEGIN { print a / b }')")
    ffmpeg_ratio+=("$(awk -v a="$pjoin" -v b="$bw" 'BEGIN { print a / b }')")
    own_ms+=("$(awk -v w="$ww" -v j="$pjoin" -v c="$pcheck" 'BEGIN { print 1000 * (w - j - c) }')")
    own_share+=("$(awk -v w="$ww" -v j="$pjoin" -v c="$pcheck" 'BEGIN { print 100 * (w - j - c) / j }')")
    own_cpu+=("$(awk -v v="$pcpu" 'BEGIN { print 1000 * v }')")
    startup+=("$(awk -v v="$pstart" 'BEGIN { print 1000 * v }')")
    check+=("$(awk -v v="$pcheck" 'BEGIN { print 1000 * v }')")
    before+=("$(awk -v v="$pbefore" 'BEGIN { print 1000 * v }')")
    after+=("$(awk -v v="$pafter" 'BEGIN { print 1000 * v }')")
    flushes+=("$(awk -v v="$pflush" 'BEGIN { print 1000 * v }')")
    between+=("$(awk -v v="$pbetween" 'BEGIN { print 1000 * v }')")
    cleanup+=("$(awk -v v="$pclean" 'BEGIN { print 1000 * v }')")
    outside+=("$(awk -v w="$ww" -v s="$pstart $pcheck $pbefore $pjoin $pafter $pflush $pbetween $pclean" \
      'BEGIN { n = split(s, p, " "); t = 0; for (i = 1; i <= n; i++) t += p[i]; print 1000 * (w - t) }')")
    bare_rss+=("$(awk -v v="$brss" 'BEGIN { print v / 1024 }')")
    tool_rss+=("$(awk -v v="$jrss" 'BEGIN { print v / 1024 }')")
    rss_gap+=("$(awk -v a="$jrss" -v b="$brss" 'BEGIN { print (a - b) / 1024 }')")
    bare_flt+=("$bflt")
    tool_flt+=("$jflt")
  done
  local load_after size
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  size=$(du -sh --apparent-size "$set/day" | cut -f1)
  echo "$title, $size; $rounds paired rounds, load $load_before at the start, $load_after at the end"
  echo "  median (lowest-highest) of the rounds"
  echo "  bare ffmpeg:                $(spread '%.3f' "${bare_wall[@]}") s"
  echo "  vorlimb, whole run:         $(spread '%.3f' "${tool_wall[@]}") s"
  echo "  whole run / bare ffmpeg:    $(spread '%.3f' "${whole_ratio[@]}")"
  echo "  its ffmpeg / bare ffmpeg:   $(spread '%.3f' "${ffmpeg_ratio[@]}")"
  echo "  own work:                   $(spread '%.1f' "${own_ms[@]}") ms, $(spread '%.2f' "${own_share[@]}") % of its join"
  echo "    of it the main thread's processor time: $(spread '%.1f' "${own_cpu[@]}") ms (what the load does not stretch)"
  echo "    start to the first child: $(spread '%.1f' "${startup[@]}") ms"
  echo "    before the join:          $(spread '%.1f' "${before[@]}") ms (walk, lock, checks, list, working file, a new folder's flush)"
  echo "    after the join:           $(spread '%.1f' "${after[@]}") ms (the output's checks)"
  echo "    flushes:                  $(spread '%.1f' "${flushes[@]}") ms"
  echo "    between the flushes:      $(spread '%.1f' "${between[@]}") ms (the sources' last check, the move)"
  echo "    after the last flush:     $(spread '%.1f' "${cleanup[@]}") ms (clean-up of the sources, the end)"
  echo "    outside these:            $(spread '%.1f' "${outside[@]}") ms (loading, exit)"
  echo "  presence check:             $(spread '%.1f' "${check[@]}") ms (ffmpeg -version, not counted as own work)"
  echo "  peak memory, bare ffmpeg:   $(spread '%.1f' "${bare_rss[@]}") MB, $(spread '%.0f' "${bare_flt[@]}") minor faults"
  echo "  peak memory, its ffmpeg:    $(spread '%.1f' "${tool_rss[@]}") MB, $(spread '%.0f' "${tool_flt[@]}") minor faults"
  echo "  its ffmpeg less bare:       $(spread '%.1f' "${rss_gap[@]}") MB"
}

# One run of the tool alone over a fresh copy of the short day (whole
# files, not links, as a deletion then frees their blocks), so that deleting
# its sources leaves the footage: "own_ms share_% cleanup_ms" (own work as
# above; the clean-up is the time after the last flush).
copy_run() {
  rm -rf "$work/copy" && mkdir -p "$work/copy" && cp -a "$short/day" "$work/copy/day"
  sync -f "$work/copy"
  : > "$work/phases"
  local w
  read -r w _ <<< "$(VORLIMB_PHASES=$work/phases LD_PRELOAD=$clock "$usage" "$tool" "$@" -o "$work/out" "$work/copy/day")"
  [ -f "$work/out/2023-10/05.mkv" ] || { echo "the tool wrote no output" >&2; exit 1; }
  local _ pcheck pjoin pclean
  read -r _ pcheck _ pjoin _ _ _ pclean _ < "$work/phases"
  settle
  awk -v w="$w" -v j="$pjoin" -v c="$pcheck" -v l="$pclean" \
    'BEGIN { print 1000 * (w - j - c), 100 * (w - j - c) / j, 1000 * l }'
}

# The clean-up by renaming against deleting (-d): the aside rename, the
# compare and the unlink against the rename and the compare.
clean_up_modes() {
  local -a kept_own=() kept_share=() kept_clean=() gone_own=() gone_share=() gone_clean=()
  local load_before own share clean first
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  copy_run > /dev/null  # untimed, as the rounds above
  for ((round = 0; round < rounds; round++)); do
    for first in 0 1; do
      if (((round + first) % 2 == 0)); then
        read -r own share clean <<< "$(copy_run)"
        kept_own+=("$own"); kept_share+=("$share"); kept_clean+=("$clean")
      else
        read -r own share clean <<< "$(copy_run -d)"
        gone_own+=("$own"); gone_share+=("$share"); gone_clean+=("$clean")
      fi
    done
  done
  rm -rf "$work/copy"
  echo "  clean-up modes, $rounds paired rounds of the tool alone, load $load_before at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
  echo "    renaming:  own work $(spread '%.1f' "${kept_own[@]}") ms, $(spread '%.2f' "${kept_share[@]}") % of its join; after the last flush $(spread '%.1f' "${kept_clean[@]}") ms"
  echo "    deleting:  own work $(spread '%.1f' "${gone_own[@]}") ms, $(spread '%.2f' "${gone_share[@]}") % of its join; after the last flush $(spread '%.1f' "${gone_clean[@]}") ms"
}

if [ "$days" != camera ]; then
  run_day "$short" 2023-10/05.mkv "1440 x 1 s, 640x360, h264 + aac"
  # The kept heap must not hang on the bytes of the command line: the list
  # file's path follows TMPDIR.
  faults=()
  for tmp in /tmp "$work/t" "$work/tmp-of-a-longer-name-for-the-list-file"; do
    mkdir -p "$tmp"
    : > "$work/phases"
    TMPDIR=$tmp whole "$short" 2023-10/05.mkv > /dev/null
    settle
    faults+=("$(awk '{ print $12 }' "$work/phases") (TMPDIR of ${#tmp} bytes)")
  done
  echo "  minor faults of its ffmpeg: ${faults[*]}"
  clean_up_modes
fi

if [ "$days" != short ]; then
  run_day "$camera" 2023-10/06.mkv "1440 x 60 s, 1280x720 15 fps, h264 + aac, a camera's bitrate"
fi
[ "$days" = camera ] && exit 0

# The input checks alone over the day, and the per-file cost of each reader.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bare_times=()
for ((run = 0; run < rounds; run++)); do
  read -r wall _ <<< "$(bare "$short")"
  bare_times+=("$wall")
  settle
done
bare_join=$(median "${bare_times[@]}")
echo "1440 x 1 s, the checks alone (shares of the bare join, $bare_join s)"
if [ -x "$bench_dir/merge_bench_driver" ]; then
  check_times=()
  for ((run = 0; run < rounds; run++)); do
    check_times+=("$("$bench_dir/merge_bench_driver" --check "$short"/day/*.mp4)")
  done
  checks=$(median "${check_times[@]}")
  echo "  input checks:    ${checks} s ($(awk -v a="$checks" -v b="$bare_join" 'BEGIN { printf "%.2f", 100 * a / b }') %, inside the tool's time)"
  bare "$short" > /dev/null
  mv "$work/bare.mkv" "$work/joined.mkv"
  check_times=()
  for ((run = 0; run < rounds; run++)); do
    check_times+=("$("$bench_dir/merge_bench_driver" --check --output "$work/joined.mkv" "$short"/day/*.mp4)")
  done
  checks=$(median "${check_times[@]}")
  echo "  before and after: ${checks} s ($(awk -v a="$checks" -v b="$bare_join" 'BEGIN { printf "%.2f", 100 * a / b }') %, the inputs' and the joined file's checks)"
fi
if [ -x "$bench_dir/source_check_bench" ]; then
  mkdir -p "$work/out/2023-10"
  guard_times=()
  for ((run = 0; run < rounds; run++)); do
    guard_times+=("$("$bench_dir/source_check_bench" "$work/out/2023-10/05.mkv" "$short"/day/*.mp4)")
  done
  guards=$(median "${guard_times[@]}")
  echo "  lock and source checks: ${guards} s ($(awk -v a="$guards" -v b="$bare_join" 'BEGIN { printf "%.3f", 100 * a / b }') %, inside the tool's time)"
fi
if [ -x "$bench_dir/media_reader_bench" ]; then
  "$bench_dir/media_reader_bench" 3 "$short"/day/*.mp4
  mkdir -p "$work/raw"
  ffmpeg -nostdin -v error -i "$(find "$short/day" -name '*.mp4' | sort | head -n 1)" -c:v copy -an -f h264 "$work/raw/a.mp4"
  printf 'bare H.264 (fallback only): '
  "$bench_dir/media_reader_bench" 20 "$work/raw/a.mp4" | tail -n 1
fi
