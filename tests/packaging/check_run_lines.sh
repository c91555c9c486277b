#!/usr/bin/env bash
# Checks that both manual pages describe every line of the tool's table of
# run lines (packaging/run-lines.tsv, the table the nightly wrapper reads)
# that is not fine for a night: each such line's fixed text, up to its first
# variable part, stands in the rendered page.
#   check_run_lines.sh TABLE PAGE...
set -uo pipefail
if ! command -v man >/dev/null; then
    echo "skipped: man (man-db) is not installed"
    exit 77
fi
table=$1
shift
failed=0
for page in "$@"; do
    # Line breaks and the blanks of the rendering are not the text's.
    text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | sed 's/\xc2\xa0/ /g' | tr -d ' \n')
    missing=0
    while IFS=$'\t' read -r meaning line; do
        [[ $meaning == fine ]] && continue
        fixed=${line%%<*}
        [[ -z ${fixed// /} ]] && { fixed=${line#*>}; fixed=${fixed%%<*}; }
        fixed=${fixed// /}
        if [[ $text != *"$fixed"* ]]; then
            echo "FAIL - $page does not describe the $meaning line: $line"
            missing=1
        fi
    done <"$table"
    if [[ $missing -eq 0 ]]; then
        echo "ok - $page describes every line that is not fine for a night"
    else
        failed=1
    fi
done
exit $failed
