#!/usr/bin/env bash
# Checks that manual pages of vorlimb render without a single groff warning
# and describe every option.
#   check_manual.sh PAGE...   (roff sources or installed .gz files)
set -uo pipefail
if ! command -v man >/dev/null; then
    echo "skipped: man (man-db) is not installed"
    exit 77
fi
failed=0
for page in "$@"; do
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
    if [[ -n $text ]]; then
        echo "FAIL - $page: groff warnings:"
        sed 's/^/    /' <<<"$text"
        failed=1
        continue
    fi
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
    for option in -o -d -f -t -gm -v; do
        # Each option is a tagged paragraph of its own: "       -o folder".
        if ! grep -Eq -- "^       $option( |\$)" <<<"$text"; then
            echo "FAIL - $page: option $option is not described"
            failed=1
        fi
    done
    echo "ok - $page"
done
exit $failed
