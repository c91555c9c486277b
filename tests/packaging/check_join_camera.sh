#!/usr/bin/env bash
# Checks packaging/join-camera, the wrapper the nightly units run: with a
# stand-in vorlimb, that each line the tool prints for a failure ends the
# night with status 1 and each other line does not, and that every line in
# the tool's sources that speaks of a failure is one it knows; with the
# built vorlimb and real segments, a clean night and a failed one.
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
# A clean night's lines, and lines that name a failure only in a path.
0|- 合并成功！
0|- 二次合并完成！
0|警告：检测到编码错误，尝试强制转码音频！
0|- 另一个运行正在写入此文件夹，等待其结束：out/2023-05
0|  - 源文件已不存在或不是普通文件，跳过：cam/20230517083000_20230517083100.mp4
0|- 没有可合并的源文件，跳过本组
0|  - cam/合并失败！/20230517083000_20230517083100.mp4
0|=> 初次合并，目标路径：out/错误：/17.mkv
TABLE
# A reason that follows the progress line on its terminal line.
expect "a reason after the progress line" 1 0 '\e[2K\r帧数:20 处理速度:0.0帧/秒(12倍速)\e[2K\r- 错误：磁盘空间不足，合并结果无法写完\n'
# A stop the tool reports by its status alone (on standard error).
expect "status 1" 1 1 '错误：文件系统错误（读取文件夹）：Permission denied\n'
expect "a clean night" 0 0 '- 合并成功！\n- 正在删除源文件\n  - cam/a.mp4\n- 删除源文件完成！\n'
night 0 '\e[2K\r帧数:20\e[2K\r编码结果 => 视频大小:1.0 MB, 音频大小:0 B\n- 合并成功！\n'
[[ $(cat "$work/night.out") == $'编码结果 => 视频大小:1.0 MB, 音频大小:0 B\n- 合并成功！' ]] ||
    fail "join-camera: the progress line is not left out: $(od -c "$work/night.out" | head -n 5)"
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
PATH="$work/standin:$PATH" "$wrapper" "$work/nothing" "$work/out" >/dev/null 2>&1 && fail "join-camera: a missing camera folder passed"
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
[[ $(cat "$work/night.out") == "join-camera: nothing to join: no segment under $work/cam was finished before today" ]] ||
    fail "join-camera with nothing finished said: $(cat "$work/night.out")"

# --- real nights with the built vorlimb --------------------------------
if ! command -v ffmpeg >/dev/null; then
    echo "skipped: the real nights need ffmpeg"
    [[ $failed -eq 0 ]] && exit 77
    exit 1
fi
segment() {
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc=size=160x120:rate=10:duration=2" \
        -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2" \
        -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac -f mp4 "$1"
}
mkdir -p "$work/real/bin" "$work/real/cam"
ln -s "$tool" "$work/real/bin/vorlimb"
segment "$work/real/cam/20230517083000_20230517083200.mp4"
segment "$work/real/cam/20230517083200_20230517083400.mp4"
touch -d yesterday "$work/real/cam"/*.mp4
# A file a stopped deletion left aside is named, as a search of the folder
# names it, but the night does not fail on it; nor is it touched.
mkdir -p "$work/real/cam/sub"
segment "$work/real/cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting"
status=0
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" cam video </dev/null >night.out 2>&1) || status=$?
[[ $status -eq 0 && -f $work/real/video/2023-05/17.mkv && -f $work/real/cam/20230517083200_20230517083400.mp4.old ]] ||
    fail "join-camera: a clean night ended with status $status:$(sed 's/^/    /' "$work/real/night.out")"
if [[ ! -f $work/real/cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting ]] ||
    ! grep -qx -- '- 上次运行删除源文件时中断，此文件留待核对后手动删除：cam/sub/20230516083000_20230516083200.mp4.vorlimb-deleting' \
        "$work/real/night.out"; then
    fail "join-camera: a file left aside by a stopped deletion is not named:$(sed 's/^/    /' "$work/real/night.out")"
fi
# A segment cut short: its day fails, with its reason, and stays.
segment "$work/real/cam/20230518083000_20230518083200.mp4"
segment "$work/real/cam/full.mp4"
head -c 3000 "$work/real/cam/full.mp4" >"$work/real/cam/20230518083200_20230518083400.mp4"
rm "$work/real/cam/full.mp4"
touch -d yesterday "$work/real/cam"/*.mp4
status=0
(cd "$work/real" && PATH="$work/real/bin:$PATH" "$wrapper" cam video </dev/null >night.out 2>&1) || status=$?
if [[ $status -ne 1 || ! -f $work/real/cam/20230518083000_20230518083200.mp4 ]] ||
    ! grep -qx -- '- 合并失败！' "$work/real/night.out"; then
    fail "join-camera: a night with a cut segment ended with status $status:$(sed 's/^/    /' "$work/real/night.out")"
fi
[[ $failed -ne 0 ]] || echo "ok - join-camera fails a night on each failure line of the tool, and only then"
exit $failed
