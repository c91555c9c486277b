#!/usr/bin/env bash
# Checks that the nightly job is one and the same wherever a user reads it:
# the cron script and the camera's settings, as the README and both manual
# pages (as man renders them) show them, and the crontab line.
#   check_examples.sh SOURCE_DIR
set -uo pipefail
src=$1
if ! command -v man >/dev/null; then
    echo "skipped: man (man-db) is not installed"
    exit 77
fi
failed=0
fail() {
    echo "FAIL - $*"
    failed=1
}

# shown TEXT FILE: the lines of TEXT from FILE's first line to its last, the
# indentation of the first taken off each.
shown() {
    awk -v first="$(head -n 1 "$2")" -v last="$(tail -n 1 "$2")" '
        !p { match($0, /^ */); if (substr($0, RLENGTH + 1) == first) { indent = RLENGTH; p = 1 } }
        p { print substr($0, indent + 1) }
        p && substr($0, indent + 1) == last { exit }' <<<"$1"
}
readme=$(cat "$src/README.md")
readme_cron=$(grep -E '^[0-9*].* /usr/local/bin/vorlimb-nightly$' "$src/README.md")
[[ $readme_cron == *vorlimb-nightly* ]] || fail "README has no crontab line that runs vorlimb-nightly: '$readme_cron'"
for page in README "$src/doc/vorlimb.1" "$src/doc/vorlimb.zh_CN.1"; do
    text=$readme
    [[ $page == README ]] || text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
    for example in vorlimb-nightly camera.conf; do
        file="$src/doc/examples/$example"
        [[ $(shown "$text" "$file") == "$(cat "$file")" ]] ||
            fail "$page shows another $example:$(diff <(shown "$text" "$file") "$file")"
    done
    [[ $page == README ]] || awk '{ sub(/^ +/, "") } 1' <<<"$text" | grep -qxF -- "$readme_cron" ||
        fail "$page does not show the README's crontab line '$readme_cron'"
done
[[ $failed -ne 0 ]] || echo "ok - the nightly job reads the same in the README, the examples and both manual pages"
exit $failed
