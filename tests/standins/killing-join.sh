#!/bin/sh
# Stand-in for ffmpeg that joins with the real one and, on the join that
# $DIR/plan names ("<n> <when> <delay>"), has the tool killed: as the join
# starts (start), once the join has written its output (written), or
# <delay> seconds after it ended, in the steps that follow a join (after).
# Joins are counted in $DIR/count. The transcoder runs on after its parent
# is gone, as the real one would; each holds a shared lock on $DIR/running,
# so that a test can wait until all have ended. Needs DIR set first.
case " $* " in *' concat '*) ;; *) exec /usr/bin/ffmpeg "$@" ;; esac
n=$(( $(cat "$DIR/count" 2>/dev/null || echo 0) + 1 ))
echo $n > "$DIR/count"
at=0
if [ -f "$DIR/plan" ]; then read -r at when delay < "$DIR/plan"; fi
if [ "$n" = "$at" ] && [ "$when" = start ]; then kill -9 $PPID; fi
flock -s "$DIR/running" /usr/bin/ffmpeg "$@"
status=$?
if [ "$n" = "$at" ] && [ "$when" = written ]; then kill -9 $PPID; fi
if [ "$n" = "$at" ] && [ "$when" = after ]; then (sleep "$delay"; kill -9 $PPID) </dev/null >/dev/null 2>&1 & fi
exit $status
