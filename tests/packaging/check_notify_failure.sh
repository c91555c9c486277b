#!/usr/bin/env bash
# Checks how a failed night reaches a person, as the units and the cron job
# run it (systemd is not PID 1 where the tests run): vorlimb@.service names
# vorlimb-failure@.service as its OnFailure=, whose command logs the failure
# at error priority and runs NOTIFY from the camera's settings with CAMERA
# set and the night's error lines on its input; a NOTIFY that fails fails
# the unit; without NOTIFY the line alone.
#   check_notify_failure.sh SOURCE_DIR
set -uo pipefail
src=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL - $*"
    failed=1
}

grep -qx 'OnFailure=vorlimb-failure@%i.service' "$src/debian/vorlimb@.service" ||
    fail "vorlimb@.service has no OnFailure=vorlimb-failure@%i.service"
command=$(sed -n 's/^ExecStart=//p' "$src/debian/vorlimb-failure@.service")
[[ $command == '/usr/libexec/vorlimb/notify-failure %i' ]] || fail "vorlimb-failure@.service runs '$command'"
grep -qx 'EnvironmentFile=-/etc/vorlimb/%i.conf' "$src/debian/vorlimb-failure@.service" ||
    fail "vorlimb-failure@.service does not read the camera's settings"
notify="$src/packaging/notify-failure"

# The stand-in for a mail or desktop command: what it was given, in a file.
cat >"$work/send" <<STANDIN
#!/bin/sh
{ echo "camera \$CAMERA"; cat; } >"$work/sent"
exit \${SEND_STATUS:-0}
STANDIN
chmod +x "$work/send"
# The camera's settings as the unit reads them; journalctl finds no journal.
printf '%s\n' "NOTIFY='$work/send'" >"$work/front.conf"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/journalctl"
chmod +x "$work/bin/journalctl"
unit() {  # env assignments...: the unit's command as systemd runs it
    # shellcheck source=/dev/null
    (set -a && . "$work/front.conf" && env "$@" PATH="$work/bin:$PATH" "$notify" front) >"$work/out" 2>&1
}
status=0
unit || status=$?
[[ $status -eq 0 && $(cat "$work/out") == '<3>vorlimb: camera front: the nightly join failed, see journalctl -u vorlimb@front -p err' ]] ||
    fail "the failure unit said (status $status): $(cat "$work/out")"
[[ $(cat "$work/sent" 2>/dev/null) == $'camera front\nvorlimb: camera front: the nightly join failed, see journalctl -u vorlimb@front -p err' ]] ||
    fail "the failure unit's NOTIFY was given: $(cat "$work/sent" 2>/dev/null)"
# The failed run's error lines, from the journal by its invocation.
printf '#!/bin/sh\necho "$*" >"%s"\necho "join-camera: 1 failure line(s) in this run:"\n' "$work/asked" >"$work/bin/journalctl"
rm -f "$work/sent"
unit MONITOR_INVOCATION_ID=0123abcd || fail "the failure unit with a journal failed: $(cat "$work/out")"
[[ $(cat "$work/asked") == *'_SYSTEMD_INVOCATION_ID=0123abcd'* && $(cat "$work/sent") == $'camera front\njoin-camera: 1 failure line(s) in this run:' ]] ||
    fail "the failure unit asked the journal '$(cat "$work/asked")' and sent: $(cat "$work/sent")"
status=0
unit SEND_STATUS=3 || status=$?
[[ $status -eq 1 && $(tail -n 1 "$work/out") == '<3>vorlimb: camera front: the notify command (NOTIFY) ended with status 3' ]] ||
    fail "a failing NOTIFY (status $status): $(cat "$work/out")"
: >"$work/front.conf"
rm -f "$work/sent"
unit || fail "the failure unit without NOTIFY failed: $(cat "$work/out")"
[[ ! -e $work/sent ]] || fail "the failure unit without NOTIFY sent word"

# The cron job's call: the line on standard output, for cron's mail, and
# the end of the night's log to NOTIFY.
printf '%s\n' "NOTIFY='$work/send'" >"$work/front.conf"
seq -f 'line %g' 1 50 >"$work/front.log"
# shellcheck source=/dev/null
(set -a && . "$work/front.conf" && exec "$notify" front "$work/front.log") >"$work/out" 2>&1 ||
    fail "notify-failure with a log failed: $(cat "$work/out")"
[[ $(cat "$work/out") == "vorlimb: camera front: the nightly join failed, see $work/front.log" ]] ||
    fail "notify-failure with a log said: $(cat "$work/out")"
[[ $(head -n 2 "$work/sent") == $'camera front\nline 11' && $(tail -n 1 "$work/sent") == 'line 50' ]] ||
    fail "notify-failure with a log sent: $(head -n 3 "$work/sent")"
[[ $failed -ne 0 ]] || echo "ok - a failed night is logged as an error and NOTIFY sends word"
exit $failed
