#!/usr/bin/env bash
# Checks that manual pages of vorlimb render without a single groff warning,
# in a UTF-8 locale and in the C locale, and describe every option.
#   check_manual.sh PAGE...   (roff sources or installed .gz files)
set -uo pipefail
if ! command -v man >/dev/null; then
    echo "skipped: man (man-db) is not installed"
    exit 77
fi
failed=0
for page in "$@"; do
    # In the C locale groff renders for a terminal without Chinese glyphs.
    warned=
    for locale in C.UTF-8 C; do
        text=$(MANWIDTH=80 LC_ALL=$locale man --warnings -l "$page" 2>&1 >/dev/null)
        if [[ -n $text ]]; then
            echo "FAIL - $page: groff warnings under LC_ALL=$locale:"
            head -n 20 <<<"$text" | sed 's/^/    /'
            warned=yes
        fi
    done
    if [[ -n $warned ]]; then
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
