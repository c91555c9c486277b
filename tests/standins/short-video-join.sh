#!/bin/sh
# Stand-in for ffmpeg that joins with the real one and then keeps only the
# first second of the pictures, as a join that mistimes them might: the
# container's duration (the sound's) stays right, exit status 0. Any other
# use of ffmpeg goes to the real one unchanged.
case " $* " in *' concat '*) ;; *) exec /usr/bin/ffmpeg "$@" ;; esac
joined="$6.whole"
previous='' container=''
for out; do
    [ "$previous" = -f ] && container=$out  # the last -f names the output's container
    previous=$out
done  # the output is the last argument
/usr/bin/ffmpeg -nostdin -v error -y -safe 0 -f concat -i "$6" -c copy -f "$container" "$joined" || exit 1
/usr/bin/ffmpeg -nostdin -v error -y -i "$joined" -t 1 -i "$joined" -map 1:v -map 0:a -c copy -f "$container" "$out"
status=$?
rm -f "$joined"
exit $status
