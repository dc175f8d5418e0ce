#!/bin/sh
# A shell door: shows the caller the date and time on this machine.
#   sh doors/date.sh [DROPFILE]   (DOOR32.SYS or DOOR.SYS; default: the one here)
. "$(dirname -- "$0")/caller.sh"
say
say "$(date '+It is %A, %-d %B %Y, %H:%M here.')"
wait_key
