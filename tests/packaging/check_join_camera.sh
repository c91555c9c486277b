#!/usr/bin/env bash
# Checks packaging/join-camera, the wrapper the nightly units run: with a
# stand-in vorlimb, that each line the tool prints for a failure or for a
# file a person must look at ends the night with status 1 and each other
# line does not, that each such file is listed once at the end, that every
# line in the tool's sources that speaks of a failure is one it knows, that
# the log has no blank line and ends in one summary line, that a missing,
# unmounted or quiet camera folder fails the night, and (as root) that the
# rights the joining user lacks are named before the join; with the built
# vorlimb and real segments, a clean night, a night with a file set aside, a
# failed one, and one run as root.
#   check_join_camera.sh SOURCE_DIR VORLIMB
set -uo pipefail
src=$(realpath "$1")
tool=$(realpath "$2")
wrapper="$src/packaging/join-camera"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL - $*"
    failed=1
}
# As root the wrapper joins as JOIN_USER; these nights are root's own, but
# for those that check the rights and the change of user.
export JOIN_USER=root
unset CAMERA_MOUNT QUIET_NIGHTS JOURNAL_STREAM
summary_line() {  # joined recordings later aside failed_groups
    echo "join-camera: summary: $1 group(s) joined, $2 recording(s) joined, $3 left for later," \
        "$4 set aside (needs a person), $5 group(s) failed"
}

# --- the stand-in: prints the file "lines" and ends with the status in "status"
mkdir -p "$work/standin" "$work/cam" "$work/out"
cat >"$work/standin/vorlimb" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >"$work/args"
cat "$work/lines"
exit \$(cat "$work/status")
EOF
chmod +x "$work/standin/vorlimb"
touch -d yesterday "$work/cam/20230517083000_20230517083100.mp4"

night() {  # status, lines (printf format)...: the wrapper's exit status
    echo "$1" >"$work/status"
    shift
    # shellcheck disable=SC2059
    printf -- "$@" >"$work/lines"
    PATH="$work/standin:$PATH" "$wrapper" "$work/cam" "$work/out" -d >"$work/night.out" 2>&1
}
expect() {  # what, expected status, tool's status, lines...
    local what=$1 expected=$2 got=0
    shift 2
    night "$@" || got=$?
    [[ $got -eq $expected ]] || fail "join-camera: $what: status $got, expected $expected:$(sed 's/^/    /' "$work/night.out")"
}
# The first join, the second join, the reasons before them, the permission
# stop, the refusals, the folder that cannot be made, the clean-up, a run
# given segments none of which has a name the tool reads, and the tool's own
# stop lines.
while IFS='|' read -r expected line; do
    [[ -z $expected || $expected == \#* ]] && continue
    expect "'$line'" "$expected" 0 '- 合并成功！\n%s\n' "$line"
done <<'TABLE'
1|- 合并失败！
1|- 二次合并失败！
1|- 合并失败：源文件在合并期间被改动，保留所有源文件：cam/20230517083000_20230517083100.mp4
1|- 合并失败：工作文件已被替换：out/2023-05/17.mkv.tmp
1|- 写入磁盘失败，保留源文件：文件系统错误（fsync）：Input/output error
1|- 错误：创建文件权限被拒绝！
1|- 错误：无法打开源文件：cam/20230517083000_20230517083100.mp4
1|- 错误：磁盘空间不足，合并结果无法写完
1|- 错误：流参数与第一个文件不同，无法无损合并：cam/b.mp4（视频 hevc 1920x1080），第一个文件 cam/a.mp4（视频 h264 1920x1080）
1|- 错误：输出文件也是本组的源文件，不合并：out/2023-05/17.mkv
1|- 错误：无法在源文件所在的文件夹中删除或重命名文件，不合并：cam
1|1036469 => 创建文件夹失败：Permission denied
1|  - 删除失败：文件系统错误（删除）：Permission denied
1|  - 重命名失败：文件系统错误（重命名）：File exists
1|  - 源文件为空，不合并此文件：cam/20230517083000_20230517083100.mp4
1|  - 重命名源文件所需的文件名已被占用，不合并此文件：cam/20230517083000_20230517083100.mp4
1|请通过参数指定要合并的文件或文件夹！
1|错误：未检测到 ffempg。本程序依赖ffmpeg。请确保相关软件包已安装，或当前目录下存在 ffmpeg 且可正常执行。
1|错误： -t 指定的格式需要为 mp4 或 mkv 其中之一。
# Lines that leave a file for a person to look at.
1|- 上次运行删除源文件时中断，此文件留待核对后手动删除：cam/a.mp4.vorlimb-deleting
1|  - 源文件不完整（转码程序读取时出错：Invalid data found when processing input），不合并此文件：cam/b.mp4
1|  - 转码程序无法打开源文件，不合并此文件：cam/b.mp4
# A clean night's lines, and lines that name a failure only in a path.
0|- 合并成功！
0|- 二次合并完成！
0|警告：检测到编码错误，尝试强制转码音频！
0|- 另一个运行正在写入此文件夹，等待其结束：out/2023-05
0|  - 源文件已不存在或不是普通文件，跳过：cam/20230517083000_20230517083100.mp4
0|  - 源文件仍在写入，留待下次合并：cam/20230517083000_20230517083100.mp4
0|  - 此文件已不是合并时的文件，保留：cam/20230517083000_20230517083100.mp4
0|- 没有可合并的源文件，跳过本组
0|  - cam/合并失败！/20230517083000_20230517083100.mp4
0|=> 初次合并，目标路径：out/错误：/17.mkv
TABLE
# Each file set aside is listed once at the end, after the night's lines.
aside='  - 源文件不完整（转码程序读取时出错：Invalid data），不合并此文件：cam/it'"'"'s b.mp4'
expect "a night with a file set aside" 1 0 '%s\n- 合并成功！\n%s\n' "$aside" "$aside"
[[ $(tail -n 3 "$work/night.out" | head -n 2) == $'join-camera: 1 file(s) left for a person to look at:\n  cam/it\'s b.mp4' ]] ||
    fail "join-camera does not list the file set aside once at the end:$(sed 's/^/    /' "$work/night.out")"
# A reason that follows the progress line on its terminal line.
expect "a reason after the progress line" 1 0 '\e[2K\r帧数:20 处理速度:0.0帧/秒(12倍速)\e[2K\r- 错误：磁盘空间不足，合并结果无法写完\n'
# A stop the tool reports by its status alone (on standard error).
expect "status 1" 1 1 '错误：文件系统错误（读取文件夹）：Permission denied\n'
expect "a clean night" 0 0 '- 合并成功！\n- 正在删除源文件\n  - cam/a.mp4\n- 删除源文件完成！\n'
# The banner's lines end in CR LF, and one of them is empty.
night 0 'Vorlimb by Krenadi\r\n====\r\n\r\n\n\e[2K\r帧数:20\e[2K\r编码结果 => 视频大小:1.0 MB, 音频大小:0 B\n- 合并成功！\n'
[[ $(cat "$work/night.out") == "Vorlimb by Krenadi"$'\n====\n编码结果 => 视频大小:1.0 MB, 音频大小:0 B\n- 合并成功！\n'"$(summary_line 0 0 0 0 0)" ]] ||
    fail "join-camera: the progress line or a blank line is not left out: $(od -c "$work/night.out" | head -n 8)"

# The summary of a night: a group joined with two recordings, one that
# leaves a recording for later and joins the other, a failed one; under
# systemd at error priority when anything failed.
night_lines='=> 初次合并，目标路径：out/2023-05/16.mkv\n  [00001] cam/a.mp4\n  [00002] cam/b.mp4\n- 合并成功！\n'
night_lines+='- 正在重命名源文件\n  - cam/a.mp4\n  - cam/b.mp4\n- 重命名源文件完成！\n'
night_lines+='=> 初次合并，目标路径：out/2023-05/17.mkv\n  - 源文件仍在写入，留待下次合并：cam/c.mp4\n- 合并成功！\n'
night_lines+='- 已存在原始合并文件，二次合并！\n- 二次合并完成！\n- 正在重命名源文件\n  - cam/d.mp4\n- 重命名源文件完成！\n'
night_lines+='=> 初次合并，目标路径：out/2023-05/18.mkv\n- 错误：无法打开源文件：cam/e.mp4\n- 合并失败！\n'
status=0
night 0 "$night_lines" || status=$?
[[ $status -eq 1 && $(tail -n 1 "$work/night.out") == "$(summary_line 2 3 1 0 1)" ]] ||
    fail "join-camera: the summary of a night with a failed group (status $status): $(tail -n 1 "$work/night.out")"
JOURNAL_STREAM=8:1 night 0 "$night_lines"
[[ $(tail -n 1 "$work/night.out") == "<3>$(summary_line 2 3 1 0 1)" ]] ||
    fail "join-camera: the summary of a failed night is no error in the journal: $(tail -n 1 "$work/night.out")"
# Recordings the day file held already are cleaned up, not added: counted
# on a line of their own.
night 0 '=> 初次合并，目标路径：out/2023-05/16.mkv\n  - 此录像已在合并文件中，不再合并：cam/a.mp4\n- 合并成功！\n- 已存在原始合并文件，二次合并！\n- 二次合并完成！\n- 正在重命名源文件\n  - cam/a.mp4\n  - cam/b.mp4\n- 重命名源文件完成！\n'
[[ $(tail -n 2 "$work/night.out") == "join-camera: 1 recording(s) were in their day file already and were only cleaned up"$'\n'"$(summary_line 1 1 0 0 0)" ]] ||
    fail "join-camera: recordings in the day file already are counted as added: $(tail -n 2 "$work/night.out")"
JOURNAL_STREAM=8:1 night 0 '- 正在删除源文件\n  - cam/a.mp4\n- 删除源文件完成！\n'
[[ $(tail -n 1 "$work/night.out") == "$(summary_line 0 1 0 0 0)" ]] ||
    fail "join-camera: the summary of a clean night is an error in the journal: $(tail -n 1 "$work/night.out")"
[[ $(cat "$work/args") == "-o $work/out -d $work/cam/20230517083000_20230517083100.mp4" ]] ||
    fail "join-camera gave vorlimb: $(cat "$work/args")"

# The service's command line as systemd expands it from a camera's settings:
# "${NAME}" is one word, "$NAME" the value split at blanks.
export CAMERA_FOLDER="$work/cam" OUTPUT_FOLDER="$work/out" OPTIONS="-t  mp4 -d"
read -ra command <<<"$(sed -n 's/^ExecStart=//p' "$src/debian/vorlimb@.service")"
argv=()
for word in "${command[@]}"; do
    if [[ $word =~ ^\$\{([A-Z_]+)\}$ ]]; then
        argv+=("${!BASH_REMATCH[1]}")
    elif [[ $word =~ ^\$([A-Z_]+)$ ]]; then
        read -ra split <<<"${!BASH_REMATCH[1]}"
        argv+=("${split[@]}")
    else
        argv+=("$word")
    fi
done
[[ ${argv[0]} == /usr/libexec/vorlimb/join-camera ]] || fail "the service runs ${argv[0]}, not join-camera"
echo 0 >"$work/status"
: >"$work/lines"
rm -f "$work/args"
PATH="$work/standin:$PATH" "$wrapper" "${argv[@]:1}" >/dev/null 2>&1 ||
    fail "join-camera did not take the service's command line: ${argv[*]}"
[[ $(cat "$work/args" 2>/dev/null) == "-o $work/out -t mp4 -d $work/cam/20230517083000_20230517083100.mp4" ]] ||
    fail "the service's command line gave vorlimb: $(cat "$work/args")"

# The camera folder as a night needs it: each fault fails the night with a
# line of its own, before vorlimb starts.
refused() {  # what, the line expected, folder, env assignments...
    local what=$1 line=$2 folder=$3 status=0
    shift 3
    rm -f "$work/args"
    env "$@" PATH="$work/standin:$PATH" "$wrapper" "$folder" "$work/out" >"$work/night.out" 2>&1 || status=$?
    if [[ $status -ne 1 || -e $work/args ]] || ! grep -qxF -- "$line" "$work/night.out"; then
        fail "join-camera: $what (status $status):$(sed 's/^/    /' "$work/night.out")"
    fi
}
mkdir -p "$work/empty" "$work/unmounted"
refused "a missing camera folder" \
    "join-camera: the camera folder $work/nothing does not exist (or is no folder); check CAMERA_FOLDER in the camera's settings" \
    "$work/nothing"
refused "a share that is not mounted" \
    "join-camera: the camera's share is not mounted on $work/unmounted; mount it (mount $work/unmounted), then run the night again" \
    "$work/unmounted/front" CAMERA_MOUNT="$work/unmounted"
refused "an empty camera folder on a mounted share" \
    "join-camera: the camera folder $work/empty is empty, though a share is mounted on /proc; check that it is the camera's share and that the camera records" \
    "$work/empty" CAMERA_MOUNT=/proc
refused "QUIET_NIGHTS that is no number" \
    "join-camera: QUIET_NIGHTS in the camera's settings must be a number of nights, not '2d'" "$work/cam" QUIET_NIGHTS=2d
# A camera that went quiet: what it wrote is joined, and the night fails.
touch -d '3 days ago' "$work/cam/20230517083000_20230517083100.mp4"
status=0
QUIET_NIGHTS=2 night 0 '- 合并成功！\n' || status=$?
if [[ $status -ne 1 || ! -e $work/args ]] ||
    ! grep -qxF "join-camera: the camera wrote no segment under $work/cam for 2 night(s); check that it records and reaches its folder" \
        "$work/night.out"; then
    fail "join-camera: a camera quiet for 3 nights with QUIET_NIGHTS=2 (status $status):$(sed 's/^/    /' "$work/night.out")"
fi
QUIET_NIGHTS=4 night 0 '- 合并成功！\n' || fail "join-camera: a camera quiet for 3 nights with QUIET_NIGHTS=4 failed"
touch -d yesterday "$work/cam/20230517083000_20230517083100.mp4"
CAMERA_MOUNT=/proc night 0 '- 合并成功！\n' || fail "join-camera: a camera folder on a mounted share failed"

# The rights of the joining user, as root gives them to nobody: a camera
# folder of another user's with 0755 folders, a subfolder nobody may not
# list, an output folder of root's; every fault is named at once with the
# command that grants it, and nothing is joined. The README's recipe then
# lets the night through.
if [[ $(id -u) -eq 0 ]] && command -v setfacl >/dev/null; then
    rights="$work/rights"
    mkdir -p "$rights/cam/day" "$rights/cam/locked" "$rights/out"
    cp "$work/standin/vorlimb" "$rights/vorlimb"
    touch -d yesterday "$rights/cam/day/20230517083000_20230517083100.mp4" "$rights/cam/20230517090000_20230517090100.mp4"
    chmod 755 "$rights" "$rights/cam" "$rights/cam/day"
    chmod 700 "$rights/cam/locked"
    chmod 644 "$work/lines" "$work/status"
    rights_night() {
        local status=0
        rm -f "$work/args"
        (cd / && JOIN_USER=nobody PATH="$rights:$PATH" "$wrapper" "$rights/cam" "$rights/out" >"$work/night.out" 2>&1) || status=$?
        return $status
    }
    echo 0 >"$work/status"
    printf '%s\n' '- 合并成功！' >"$work/lines"
    chmod 777 "$work"   # the stand-in, run as nobody, writes its arguments there
    status=0
    rights_night || status=$?
    expected="join-camera: nobody may not list the folder $rights/cam/locked; grant it with: setfacl -R -m u:nobody:rwX,d:u:nobody:rwX $rights/cam/locked
join-camera: nobody may not rename or delete files in $rights/cam; grant it with: setfacl -m u:nobody:rwx,d:u:nobody:rwx $rights/cam
join-camera: nobody may not rename or delete files in $rights/cam/day; grant it with: setfacl -m u:nobody:rwx,d:u:nobody:rwx $rights/cam/day
join-camera: nobody may not write the folder $rights/out; give it to nobody with: chown -R nobody $rights/out
join-camera: the camera folder's rights are all granted with: setfacl -R -m u:nobody:rwX,d:u:nobody:rwX $rights/cam
join-camera: nothing was joined; the segments stay for the next night"
    [[ $status -eq 1 && ! -e $work/args && $(sort "$work/night.out") == "$(sort <<<"$expected")" ]] ||
        fail "join-camera: the rights of another user's camera folder (status $status):$(diff <(sort <<<"$expected") <(sort "$work/night.out"))"
    setfacl -R -m u:nobody:rwX,d:u:nobody:rwX "$rights/cam"
    chown -R nobody "$rights/out"
    status=0
    rights_night || status=$?
    [[ $status -eq 0 && $(cat "$work/args" 2>/dev/null) == "-o $rights/out $rights/cam/"* ]] ||
        fail "join-camera: the rights granted as the lines say (status $status):$(sed 's/^/    /' "$work/night.out")"
    # Made by the camera after the recipe: a new folder inherits the rights.
    (umask 022 && mkdir "$rights/cam/day2" && touch -d yesterday "$rights/cam/day2/20230518083000_20230518083100.mp4")
    rights_night || fail "join-camera: a folder the camera made after the recipe:$(sed 's/^/    /' "$work/night.out")"
    chmod 700 "$work"
else
    echo "skipped: the rights of another user's folders need root and setfacl"
fi
PATH="$work/standin:$PATH" "$wrapper" "" "$work/out" >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "join-camera: an empty camera folder is not a usage error"

# Every line of the tool that speaks of a failure or an error: each string
# literal of the sources that starts a line and holds one of those words, up
# to its closing quote, run through the wrapper.
known=0
while IFS= read -r literal; do
    known=$((known + 1))
    expect "the tool's line '$literal'" 1 0 '%s\n' "$literal"
done < <(grep -rhoE --include='*.cpp' --include='*.h' '"(- |  - |错误|请)[^"]*"' \
             "$src/app" "$src/join" "$src/transcoder" "$src/verify" |
         grep -E '失败|错误|请通过' | tr -d '"' | sort -u)
[[ $known -ge 15 ]] || fail "join-camera: only $known failure lines found in the sources"
touch "$work/cam/20230517083000_20230517083100.mp4"
expect "only a segment written today" 0 0 '- 合并失败！\n'
[[ $(cat "$work/night.out") == "join-camera: nothing to join: no segment under $work/cam was finished before today"$'\n'"$(summary_line 0 0 0 0 0)" ]] ||
    fail "join-camera with nothing finished said: $(cat "$work/night.out")"

# --- real nights with the built vorlimb --------------------------------
if ! command -v ffmpeg >/dev/null; then
    echo "skipped: the real nights need ffmpeg"
    [[ $failed -eq 0 ]] && exit 77
    exit 1
fi
segment() {  # path, more options for the muxer
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc=size=160x120:rate=10:duration=2" \
        -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2" \
        -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac "${@:2}" -f mp4 "$1"
}
mkdir -p "$work/real/bin" "$work/real/cam"
ln -s "$tool" "$work/real/bin/vorlimb"
segment "$work/real/cam/20230517083000_20230517083200.mp4"
segment "$work/real/cam/20230517083200_20230517083400.mp4"
touch -d yesterday "$work/real/cam"/*.mp4
# A file a stopped deletion left aside is named, as a search of the folder
# names it, and listed for a person at the end; it is not touched.
mkdir -p "$work/real/cam/sub"
segment "$work/real/cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting"
status=0
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" cam video </dev/null >night.out 2>&1) || status=$?
if [[ $status -ne 1 || ! -f $work/real/video/2023-05/17.mkv || ! -f $work/real/cam/20230517083200_20230517083400.mp4.old ]] ||
    [[ $(tail -n 3 "$work/real/night.out" | head -n 2) != $'join-camera: 1 file(s) left for a person to look at:\n  cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting' ]]; then
    fail "join-camera: a night with a file left aside ended with status $status:$(sed 's/^/    /' "$work/real/night.out")"
fi
if [[ ! -f $work/real/cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting ]] ||
    ! grep -qx -- '- 上次运行删除源文件时中断，此文件留待核对后手动删除：cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting' \
        "$work/real/night.out"; then
    fail "join-camera: a file left aside by a stopped deletion is not named:$(sed 's/^/    /' "$work/real/night.out")"
fi
# A segment cut short after its index, which only ffmpeg finds: it is set
# aside and named at the end, the rest of its day joined.
segment "$work/real/cam/20230520083000_20230520083200.mp4"
segment "$work/real/cam/full.mp4" -movflags +faststart
head -c 20000 "$work/real/cam/full.mp4" >"$work/real/cam/20230520083200_20230520083400.mp4"
rm "$work/real/cam/full.mp4"
segment "$work/real/cam/20230520083400_20230520083600.mp4"
touch -d yesterday "$work/real/cam"/*.mp4
status=0
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" cam video </dev/null >night.out 2>&1) || status=$?
if [[ $status -ne 1 || ! -f $work/real/video/2023-05/20.mkv || ! -f $work/real/cam/20230520083200_20230520083400.mp4 ]] ||
    ! grep -qx -- '- 合并成功！' "$work/real/night.out" ||
    [[ $(tail -n 4 "$work/real/night.out" | head -n 3) != $'join-camera: 2 file(s) left for a person to look at:\n  cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting\n  cam/20230520083200_20230520083400.mp4' ]]; then
    fail "join-camera: a night with a segment set aside ended with status $status:$(sed 's/^/    /' "$work/real/night.out")"
fi
rm "$work/real/cam/20230520083200_20230520083400.mp4"
# A segment cut short: it is set aside, as it was, with its reason, the
# rest of its day is joined, and the night needs a person.
segment "$work/real/cam/20230518083000_20230518083200.mp4"
segment "$work/real/cam/full.mp4"
head -c 3000 "$work/real/cam/full.mp4" >"$work/real/cam/20230518083200_20230518083400.mp4"
rm "$work/real/cam/full.mp4"
cp "$work/real/cam/20230518083200_20230518083400.mp4" "$work/real/cut.copy"
touch -d yesterday "$work/real/cam"/*.mp4
status=0
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" cam video </dev/null >night.out 2>&1) || status=$?
if [[ $status -ne 1 || ! -f $work/real/video/2023-05/18.mkv || ! -f $work/real/cam/20230518083000_20230518083200.mp4.old ]] ||
    ! cmp -s "$work/real/cut.copy" "$work/real/cam/20230518083200_20230518083400.mp4" ||
    ! grep -qx -- '  - 无法读取源文件的流参数，不合并此文件：cam/20230518083200_20230518083400.mp4' "$work/real/night.out"; then
    fail "join-camera: a night with a cut segment ended with status $status:$(sed 's/^/    /' "$work/real/night.out")"
fi

# A night's log: no blank line, and one summary line with its counts: with
# --all, day 18's cut segment is set aside again, day 19's segment, written
# a moment ago, is left for later, and the file left aside by a stopped
# deletion needs a person.
segment "$work/real/cam/20230519083000_20230519083200.mp4"
status=0
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" --all cam video </dev/null >night.out 2>&1) || status=$?
if [[ $status -ne 1 ]] || grep -q '^$' "$work/real/night.out" ||
    [[ $(grep -c '^join-camera: summary:' "$work/real/night.out") -ne 1 ||
        $(tail -n 1 "$work/real/night.out") != "$(summary_line 0 0 1 2 0)" ]]; then
    fail "join-camera: the log of a night with a segment set aside and one left for later (status $status):$(sed 's/^/    /' "$work/real/night.out")"
fi
rm "$work/real/cam/20230518083200_20230518083400.mp4"
rm "$work/real/cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting"
touch -d yesterday "$work/real/cam/20230519083000_20230519083200.mp4"
status=0
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" --all cam video </dev/null >night.out 2>&1) || status=$?
[[ $status -eq 0 && $(tail -n 1 "$work/real/night.out") == "$(summary_line 1 1 0 0 0)" ]] ||
    fail "join-camera: the summary of a clean night (status $status):$(sed 's/^/    /' "$work/real/night.out")"

# The README's clean-up of ".old" files counts from the join, not from the
# recording: a segment recorded ten days ago and joined now stays, where
# counting by its modification time (-mtime +7) would remove it.
cleanup_command=$(grep -o "find /mnt/camera/front -name '\*.mp4.old' -cmin +[0-9]* -delete" "$src/README.md")
mkdir -p "$work/real/old"
segment "$work/real/old/20230517083000_20230517083200.mp4"
touch -d '10 days ago' "$work/real/old/20230517083000_20230517083200.mp4"
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" old video-old </dev/null >night.out 2>&1) ||
    fail "join-camera: a night of a segment recorded ten days ago:$(sed 's/^/    /' "$work/real/night.out")"
joined_old="$work/real/old/20230517083000_20230517083200.mp4.old"
[[ -n $(find "$work/real/old" -name '*.mp4.old' -mtime +7) ]] || fail "the .old file's modification time is not the recording's"
(cd "$work/real" && eval "${cleanup_command//\/mnt\/camera\/front/old}")
[[ -n $cleanup_command && -f $joined_old ]] ||
    fail "the README's clean-up '$cleanup_command' removed a file joined a moment ago"

# Run as root, the night is the joining user's: nothing it makes is root's,
# and the day files have the service's modes (umask 0027).
if [[ $(id -u) -eq 0 ]]; then
    byhand="$work/byhand"
    mkdir -p "$byhand/cam" "$byhand/videos"
    segment "$byhand/cam/20230517083000_20230517083200.mp4"
    touch -d yesterday "$byhand/cam/20230517083000_20230517083200.mp4"
    chown -R nobody "$byhand/cam" "$byhand/videos"
    chmod 755 "$work" "$byhand"
    status=0
    (cd "$byhand" && JOIN_USER=nobody PATH="$work/real/bin:$PATH" "$wrapper" cam videos/front </dev/null >night.out 2>&1) || status=$?
    modes=$(cd "$byhand/videos" && find front -printf '%u %m %p\n' | sort -k 3)
    [[ $status -eq 0 && -z $(find "$byhand/cam" "$byhand/videos" -user root) &&
        $modes == $'nobody 750 front\nnobody 750 front/2023-05\nnobody 640 front/2023-05/17.mkv' ]] ||
        fail "join-camera as root (status $status): $modes:$(sed 's/^/    /' "$byhand/night.out")"
    JOIN_USER=nobody-at-all "$wrapper" "$byhand/cam" "$byhand/videos" >"$byhand/night.out" 2>&1 &&
        fail "join-camera as root with a JOIN_USER that does not exist passed"
    chmod 700 "$work"
else
    echo "skipped: a night run as root needs root"
fi
[[ $failed -ne 0 ]] || echo "ok - join-camera fails a night on each failure line of the tool, and only then"
exit $failed
