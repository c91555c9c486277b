#!/usr/bin/env bash
# Checks the bash completion of vorlimb the way a shell calls it.
#   check_completion.sh plain FILE      FILE sourced alone (no bash-completion)
#   check_completion.sh framework FILE  FILE sourced after bash-completion
#   check_completion.sh loader          bash-completion finds the installed file
# Prints one "ok"/"FAIL" line per case and exits 1 when a case failed.
set -uo pipefail
mode=$1
file=${2:+$(realpath "$2")}
bash_completion=/usr/share/bash-completion/bash_completion
if [[ $mode != plain && ! -r $bash_completion ]]; then
    echo "skipped: bash-completion is not installed"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cam 1" "$work/cam2"
touch "$work/a.mp4"

# COMPREPLY for the words given, the last one being completed, sorted, one
# word a line.
complete_words() {
    (cd "$work" && bash -c '
        mode=$1 file=$2
        shift 2
        case $mode in
            loader) source "'"$bash_completion"'" && __load_completion vorlimb || exit 1 ;;
            framework) source "'"$bash_completion"'" && source "$file" ;;
            plain) source "$file" ;;
        esac
        complete -p vorlimb 2>/dev/null | grep -q -- "-F _vorlimb" || exit 1
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _vorlimb vorlimb "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort
    ' _ "$mode" "$file" "$@")
}

failed=0
expect() {  # what, expected words joined by "|", words...
    local what=$1 expected=$2 got
    shift 2
    got=$(complete_words "$@" | paste -sd '|')
    if [[ $got == "$expected" ]]; then
        echo "ok - completion ($mode): $what"
    else
        echo "FAIL - completion ($mode): $what: got '$got', expected '$expected'"
        failed=1
    fi
}
expect "-t completes mkv and mp4" 'mkv|mp4' vorlimb -t ""
expect "-t m" 'mkv|mp4' vorlimb -t m
expect "-o completes folders only" 'cam 1|cam2' vorlimb -o ""
expect "-f offers the usual templates" 'yyyy-MM|yyyy-MM-dd|yyyy-MM/dd' vorlimb -f ""
expect "a dash completes the options" '-d|-f|-gm|-o|-t|-v' vorlimb -
expect "-g completes -gm" '-gm' vorlimb -g
expect "a bare word completes files and folders" 'a.mp4|cam 1|cam2' vorlimb -o cam2 -t mkv ""
expect "the word after -o is its value, even -d" 'a.mp4|cam 1|cam2' vorlimb -o -d ""
expect "-o -o: the second -o is the folder" 'a.mp4|cam 1|cam2' vorlimb -o -o ""
exit $failed
