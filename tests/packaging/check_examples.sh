#!/usr/bin/env bash
# Checks that the nightly job is one and the same wherever a user reads it:
# the example script, the README and both manual pages (as man renders them)
# show the same script and the same crontab line.
#   check_examples.sh SOURCE_DIR
set -uo pipefail
src=$1
script="$src/doc/examples/vorlimb-nightly"
if ! command -v man >/dev/null; then
    echo "skipped: man (man-db) is not installed"
    exit 77
fi
failed=0
fail() {
    echo "FAIL - $*"
    failed=1
}

readme_script=$(awk '/^## A daily cron job/ { f = 1 } f && /^```sh$/ { p = 1; next } p && /^```$/ { exit } p' "$src/README.md")
readme_cron=$(grep -E '^[0-9*].* /usr/local/bin/vorlimb-nightly$' "$src/README.md")
[[ $readme_script == "$(cat "$script")" ]] ||
    fail "README's nightly script differs from doc/examples/vorlimb-nightly:$(diff <(echo "$readme_script") "$script")"
[[ $readme_cron == *vorlimb-nightly* ]] || fail "README has no crontab line that runs vorlimb-nightly: '$readme_cron'"

for page in "$src/doc/vorlimb.1" "$src/doc/vorlimb.zh_CN.1"; do
    text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
    # The script as the page shows it, without the indentation of its block.
    shown=$(awk '/^ *#!\/bin\/sh$/ { match($0, /^ */); indent = RLENGTH; p = 1 }
                 p { print substr($0, indent + 1) }
                 p && /^ *fi$/ { exit }' <<<"$text")
    [[ $shown == "$(cat "$script")" ]] ||
        fail "$page shows another nightly script:$(diff <(echo "$shown") "$script")"
    grep -qx " *$(sed 's/[*.[\\^$]/\\&/g' <<<"$readme_cron")" <<<"$text" ||
        fail "$page does not show the README's crontab line '$readme_cron'"
done
[[ $failed -ne 0 ]] || echo "ok - the nightly job reads the same in the README, the example and both manual pages"
exit $failed
