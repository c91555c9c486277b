#!/bin/sh
# Stand-in for ffmpeg that joins with the real one but words its reports of
# lost input and output otherwise, as another version might, and always ends
# with status 0: only the checks of the joined file can then see a loss.
{ /usr/bin/ffmpeg "$@" 2>&1 1>&3 | sed -e 's/Impossible to open/Cannot read/' \
    -e 's/command received/pressed/' -e 's/^[^ ]*: Invalid data/Input: Invalid data/' \
    -e 's/^[^ ]*: No such file/Input: No such file/' \
    -e 's/No space left on device/disk full/' -e 's/Error writing trailer/Trailer failed/' \
    -e 's/Error closing file/Close failed/' >&2; } 3>&1
exit 0
