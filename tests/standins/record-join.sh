#!/bin/sh
# Stand-in for ffmpeg that notes how it was called and writes a small output
# in place of a join: its arguments one per line into ./args, a copy of the
# concat list (argument 6) into ./list-copy, ./output-existed when what it
# is to write (the last argument) holds something already, and "video" as
# the output.
printf '%s\n' "$@" > args
cp "$6" list-copy
for out; do :; done  # the last argument
[ -s "$out" ] && echo existed > output-existed
echo video > "$out"
