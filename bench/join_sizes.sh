#!/usr/bin/env bash
# Whole runs of the tool against bare ffmpeg on the same concat list across
# sizes, so that a setting that helps one size and hurts another shows at
# once: 1,000, 1,440, 10,000 and 50,000 one-second segments in a day, a month of
# 43,200 (-gm, one a minute for 30 days) and a camera's day (1,440 one-minute
# segments, 1280x720, 15 fps, about 185 kbit/s, 2 GB: the stand-in for a
# real camera's 11 GB day, which the shared machine's disk and time cannot
# spare for every run). Each size runs in paired rounds whose order rotates;
# each figure is the median of the rounds with their spread (lowest-highest)
# and the load (1-minute average) before and after. Per size it prints:
# - the whole run against bare ffmpeg (target: at or below 1.00 from 10,000
#   segments on and on the camera's day; 1.10 on 1,440, where the presence
#   check and the renames weigh most), and the
#   tool's ffmpeg alone against bare ffmpeg (target: at or below 1.00);
# - the tool's own work (the whole run less its ffmpeg runs) and by phase,
#   from bench/phase_clock preloaded into the tool; the presence check
#   (ffmpeg -version) apart;
# - the peak memory and minor faults of bare ffmpeg and of the tool's
#   (target: its peak no more than bare's);
# Each round puts the set in a folder whose name is 5 bytes longer than the
# round before's: how much of its heap ffmpeg keeps, and how often it
# faults, hangs on where its allocations happen to fall, which the bytes of
# the paths move (a 10,000-segment list peaked at 77 MB in one folder, 2 GB
# in another), so that in one folder alone a setting could win by chance.
# - for each heap setting given in HEAPS, bare ffmpeg run with it in
#   GLIBC_TUNABLES in the same rounds, against bare ffmpeg without:
#   time, peak memory and faults, to choose the tool's setting by.
#
#   bench/join_sizes.sh [VORLIMB_BINARY] [ROUNDS] [SIZES] [HEAPS]
#
# Default binary: build-bench/app/vorlimb (cmake --preset bench && cmake
# --build --preset bench), whose bench/ folder has the helpers. ROUNDS
# defaults to 5. SIZES is a list of 1k, 1440, 10k, 50k, month and camera (all by
# default). HEAPS is a list of GLIBC_TUNABLES values separated by spaces
# (none by default). The footage is made in a temporary folder under
# TMPDIR (about 6 GB) and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build-bench/app/vorlimb}
rounds=${2:-5}
sizes=${3:-1k 1440 10k 50k month camera}
read -r -a heaps <<< "${4:-}"
[ -x "$tool" ] || { echo "no vorlimb at $tool: build the bench preset first" >&2; exit 1; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
bench_dir=$(cd "$(dirname "$tool")/../bench" && pwd)
usage=$bench_dir/child_usage
clock=$bench_dir/libphase_clock.so
if [ ! -x "$usage" ] || [ ! -f "$clock" ]; then
  echo "no child_usage or phase_clock in $bench_dir: build the bench preset" >&2
  exit 1
fi
for size in $sizes; do
  case $size in 1k | 1440 | 10k | 50k | month | camera) ;; *) echo "a size is 1k, 1440, 10k, 50k, month or camera, not $size" >&2; exit 1 ;; esac
done
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/vorlimb-sizes.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "footage in $work ($(df -h --output=avail "$work" | tail -n 1 | tr -d ' ') free)"

# Copies of the segments in FROM, named as the camera names them from the
# start given on, one each STEP seconds, LENGTH seconds long; the list of
# them in time order goes to list.txt beside the folder. Finished long ago,
# as an archive's segments are: the tool leaves fresh ones.
name_set() {
  "$python" - "$@" << 'EOF'
import datetime, os, shutil, sys, time
source, target, count, start, step, length = sys.argv[1:7]
segments = sorted(os.path.join(source, n) for n in os.listdir(source) if n.endswith('.mp4'))
day = os.path.join(target, 'day')
os.makedirs(day)
at = datetime.datetime.strptime(start, '%Y%m%d%H%M%S')
old = time.time() - 3600
with open(os.path.join(target, 'list.txt'), 'w') as listing:
    for i in range(int(count)):
        begin = at + datetime.timedelta(seconds=i * int(step))
        end = begin + datetime.timedelta(seconds=int(length))
        path = os.path.join(day, begin.strftime('%Y%m%d%H%M%S') + '_' + end.strftime('%Y%m%d%H%M%S') + '.mp4')
        shutil.copyfile(segments[i % len(segments)], path)
        os.utime(path, (old, old))
        listing.write("file '%s'\n" % path)
with open(os.path.join(target, 'folder'), 'w') as folder:
    folder.write('day\n')
EOF
}

# The sources a run renamed to their ".old" names get their names back.
restore() {
  "$python" - "$1/$(cat "$1/folder")" << 'EOF'
import os, sys
folder = sys.argv[1]
for name in os.listdir(folder):
    if name.endswith('.old'):
        os.rename(os.path.join(folder, name), os.path.join(folder, name[:-4]))
EOF
}

# A camera's one-second segment, each a recording of its own.
make_seconds() {
  [ -d "$work/seconds" ] && return 0
  mkdir -p "$work/seconds"
  ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
    -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac "$work/seconds/second.mp4"
}

make_size() {
  local size=$1
  case $size in
    1k) make_seconds && name_set "$work/seconds" "$work/$size" 1000 20231005000000 1 1 ;;
    1440) make_seconds && name_set "$work/seconds" "$work/$size" 1440 20231005000000 1 1 ;;
    10k) make_seconds && name_set "$work/seconds" "$work/$size" 10000 20231005000000 1 1 ;;
    50k) make_seconds && name_set "$work/seconds" "$work/$size" 50000 20231005000000 1 1 ;;
    month) make_seconds && name_set "$work/seconds" "$work/$size" 43200 20231001000000 60 1 ;;
    camera)
      mkdir -p "$work/minute"
      ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=15:duration=60 \
        -f lavfi -i sine=frequency=440:sample_rate=16000:duration=60 \
        -c:v libx264 -preset veryfast -b:v 160k -maxrate 200k -bufsize 400k -g 30 -pix_fmt yuv420p \
        -c:a aac -b:a 24k -ac 1 "$work/minute/minute.mp4"
      name_set "$work/minute" "$work/$size" 1440 20231006000000 60 59
      ;;
  esac
}

output_of() {
  case $1 in month) echo 2023-10.mkv ;; camera) echo 2023-10/06.mkv ;; *) echo 2023-10/05.mkv ;; esac
}

# The set's folder moved to the name given, its list following it.
move_set() {
  local from
  from=$(cat "$1/folder")
  [ "$from" = "$2" ] && return 0
  mv "$1/$from" "$1/$2"
  sed -i "s|^file '$1/$from/|file '$1/$2/|" "$1/list.txt"
  echo "$2" > "$1/folder"
}

# Output removed before the next run, and what the system still writes of
# it flushed, so that no run pays for the one before.
settle() {
  rm -rf "$work/out" "$work/bare.mkv"
  sync -f "$work"
}

# "wall user sys maxrss_kb minflt status" of bare ffmpeg on the set's list,
# with GLIBC_TUNABLES set to $2 when given.
bare() {
  if [ -n "${2:-}" ]; then
    GLIBC_TUNABLES=$2 "$usage" ffmpeg -safe 0 -f concat -i "$1/list.txt" -c:v copy -c:a copy -f matroska "$work/bare.mkv"
  else
    "$usage" ffmpeg -safe 0 -f concat -i "$1/list.txt" -c:v copy -c:a copy -f matroska "$work/bare.mkv"
  fi
}

# The same of the tool over the set's day; its phases go to $work/phases.
whole() {
  local -a month=()
  [ "$3" = month ] && month=(-gm)
  VORLIMB_PHASES=$work/phases LD_PRELOAD=$clock "$usage" "$tool" "${month[@]}" -o "$work/out" "$1/$(cat "$1/folder")"
  [ -f "$work/out/$2" ] || { echo "the tool wrote no output" >&2; exit 1; }
  restore "$1"
}

# shellcheck source=bench/spread.sh
source "$root/bench/spread.sh"
ms() { awk -v v="$1" 'BEGIN { print 1000 * v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

run_size() {
  local size=$1 set=$work/$1 output
  output=$(output_of "$size")
  local -a bare_wall=() tool_wall=() whole_ratio=() ffmpeg_ratio=() own_ms=() own_cpu=() check=()
  local -a startup=() before=() after=() flushes=() between=() cleanup=()
  local -a bare_rss=() tool_rss=() bare_flt=() tool_flt=()
  local -a heap_ratio=() heap_rss=() heap_flt=()
  local -a order=(bare tool)
  local h
  for ((h = 0; h < ${#heaps[@]}; h++)); do order+=("heap$h"); done
  # Untimed, so that every side finds the footage in the page cache.
  bare "$set" > /dev/null
  settle
  : > "$work/phases"
  local load_before
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  for ((round = 0; round < rounds; round++)); do
    move_set "$set" "$(printf 'day%*s' $((5 * round)) '' | tr ' ' x)"
    local -A got=()
    local k n=${#order[@]}
    for ((k = 0; k < n; k++)); do
      local side=${order[$(((k + round) % n))]}
      case $side in
        bare) got[bare]=$(bare "$set") ;;
        tool) got[tool]=$(whole "$set" "$output" "$size") ;;
        heap*) got[$side]=$(bare "$set" "${heaps[${side#heap}]}") ;;
      esac
      settle
    done
    local bw brss bflt ww
    read -r bw _ _ brss bflt _ <<< "${got[bare]}"
    read -r ww _ <<< "${got[tool]}"
    local pstart pcheck pbefore pjoin pafter pflush pbetween pclean jrss jflt pcpu
    read -r pstart pcheck pbefore pjoin pafter pflush pbetween pclean _ _ jrss jflt pcpu <<< "$(tail -n 1 "$work/phases")"
    bare_wall+=("$bw")
    tool_wall+=("$ww")
    whole_ratio+=("$(ratio "$ww" "$bw")")
    ffmpeg_ratio+=("$(ratio "$pjoin" "$bw")")
    own_ms+=("$(awk -v w="$ww" -v j="$pjoin" -v c="$pcheck" 'BEGIN { print 1000 * (w - j - c) }')")
    own_cpu+=("$(ms "$pcpu")")
    check+=("$(ms "$pcheck")")
    startup+=("$(ms "$pstart")")
    before+=("$(ms "$pbefore")")
    after+=("$(ms "$pafter")")
    flushes+=("$(ms "$pflush")")
    between+=("$(ms "$pbetween")")
    cleanup+=("$(ms "$pclean")")
    bare_rss+=("$(awk -v v="$brss" 'BEGIN { print v / 1024 }')")
    tool_rss+=("$(awk -v v="$jrss" 'BEGIN { print v / 1024 }')")
    bare_flt+=("$bflt")
    tool_flt+=("$jflt")
    for ((h = 0; h < ${#heaps[@]}; h++)); do
      local hw hrss hflt
      read -r hw _ _ hrss hflt _ <<< "${got[heap$h]}"
      heap_ratio[h]+=" $(ratio "$hw" "$bw")"
      heap_rss[h]+=" $(awk -v v="$hrss" 'BEGIN { print v / 1024 }')"
      heap_flt[h]+=" $hflt"
    done
    unset got
  done
  local count
  count=$(find "$set" -name '*.mp4' | wc -l)
  echo "$size: $count segments, $(du -sh --apparent-size "$set" | cut -f1); $rounds paired rounds, load $load_before at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
  echo "  bare ffmpeg:                $(spread '%.3f' "${bare_wall[@]}") s"
  echo "  vorlimb, whole run:         $(spread '%.3f' "${tool_wall[@]}") s"
  echo "  whole run / bare ffmpeg:    $(spread '%.3f' "${whole_ratio[@]}")"
  echo "  its ffmpeg / bare ffmpeg:   $(spread '%.3f' "${ffmpeg_ratio[@]}")"
  echo "  own work:                   $(spread '%.1f' "${own_ms[@]}") ms; the main thread's processor time $(spread '%.1f' "${own_cpu[@]}") ms"
  echo "    start to the first child: $(spread '%.1f' "${startup[@]}") ms"
  echo "    before the join:          $(spread '%.1f' "${before[@]}") ms (the check's end to the join: walk, lock, checks, list)"
  echo "    after the join:           $(spread '%.1f' "${after[@]}") ms (the output's checks)"
  echo "    flushes:                  $(spread '%.1f' "${flushes[@]}") ms"
  echo "    between the flushes:      $(spread '%.1f' "${between[@]}") ms"
  echo "    after the last flush:     $(spread '%.1f' "${cleanup[@]}") ms (clean-up of the sources, the end)"
  echo "  presence check:             $(spread '%.1f' "${check[@]}") ms (ffmpeg -version, not own work)"
  echo "  peak memory, bare ffmpeg:   $(spread '%.1f' "${bare_rss[@]}") MB, $(spread '%.0f' "${bare_flt[@]}") minor faults"
  echo "  peak memory, its ffmpeg:    $(spread '%.1f' "${tool_rss[@]}") MB, $(spread '%.0f' "${tool_flt[@]}") minor faults"
  for ((h = 0; h < ${#heaps[@]}; h++)); do
    # shellcheck disable=SC2086  # the lists are numbers separated by spaces
    echo "  bare with ${heaps[h]}: $(spread '%.3f' ${heap_ratio[h]}) x bare, $(spread '%.1f' ${heap_rss[h]}) MB, $(spread '%.0f' ${heap_flt[h]}) minor faults"
  done
}

for size in $sizes; do
  make_size "$size"
  run_size "$size"
  rm -rf "${work:?}/$size"
done
