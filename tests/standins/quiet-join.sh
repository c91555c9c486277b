#!/bin/sh
# Stand-in for ffmpeg that prints one known line and joins with the real
# ffmpeg silently, so that a -v transcript is known byte for byte; any other
# use of ffmpeg goes to the real one unchanged.
case " $* " in *' concat '*) ;; *) exec /usr/bin/ffmpeg "$@" ;; esac
echo 'stand-in: joining'
exec /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -nostats "$@"
