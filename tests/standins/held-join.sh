#!/bin/sh
# Stand-in for ffmpeg that holds a join at its start: it makes $DIR/started,
# waits (up to 30 s) until $DIR/go exists and then joins with the real
# ffmpeg; any other use of ffmpeg goes to the real one at once. Needs DIR
# set first.
case " $* " in *' concat '*) ;; *) exec /usr/bin/ffmpeg "$@" ;; esac
touch "$DIR/started"
i=0; while [ ! -f "$DIR/go" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
exec /usr/bin/ffmpeg "$@"
