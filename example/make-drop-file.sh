#!/usr/bin/env bash
# Writes a door-menu drop file (MGDOORS.DAT) for one call, as the host
# would. Without options it is the sysop at the local console: speed 0 (no
# serial line), ANSI colour on, security level 10, 20 minutes. With it the
# program draws the sysop's status line and shows the colour menu screen
# (DREXT10.CLR); without one it runs as a plain local login. The logon time
# is a minute before the time of day now, so write it again before each call.
#   example/make-drop-file.sh [OPTIONS] [OUTPUT]  (default: example/node1/MGDOORS.DAT;
#                  installed, where no node1 is beside the script: MGDOORS.DAT here)
#     --name NAME     the caller's name (default LOCAL SYSOP); the first name
#                     is its first word (Sysop for the default)
#     --level N       security level, 0-32767 (default 10)
#     --minutes N     minutes allowed from the logon, 0-32767 (default 20)
#     --speed BPS     the caller's speed, 0-115200; 0 is a caller at the
#                     console (default 0, or $SPEED)
#     --port N        the serial port 1-4, whose line is RORIDAVO_COMn (default 1)
#   e.g. make-drop-file.sh --name "ANN SMITH" --level 20 --speed 38400 MGDOORS.DAT
set -euo pipefail
name="LOCAL SYSOP"
first="Sysop"
level=10
minutes=20
speed="${SPEED:-0}"
port=1
out="$(dirname "$0")/node1/MGDOORS.DAT"
[ -d "$(dirname "$0")/node1" ] || out=MGDOORS.DAT

die() {
    echo "make-drop-file.sh: $*" >&2
    exit 2
}
# A whole number from $3 to $4: the door reads a figure outside its field
# as another one (a level of 40000 as -25536).
number() {
    [[ "$2" =~ ^-?[0-9]+$ ]] || die "$1 wants a number, not '$2'"
    [[ "$2" =~ ^0*[0-9]{1,9}$ ]] && ((10#$2 >= $3 && 10#$2 <= $4)) || die "$1 wants a number from $3 to $4, not $2"
}
while [ $# -gt 0 ]; do
    case "$1" in
    --name | --level | --minutes | --speed | --port)
        [ $# -ge 2 ] || die "$1 wants a value after it"
        case "$1" in
        --name)
            [[ "$2" != *[$'\r\n']* && -n "$2" ]] || die "--name wants one line of text"
            name="$2"
            first="${2%% *}"
            ;;
        --level) number "$1" "$2" 0 32767 && level=$((10#$2)) ;;
        --minutes) number "$1" "$2" 0 32767 && minutes=$((10#$2)) ;;
        --speed) number "$1" "$2" 0 115200 && speed=$((10#$2)) ;;
        --port) number "$1" "$2" 1 4 && port=$((10#$2)) ;;
        esac
        shift 2
        ;;
    -*) die "$1: unknown option (--name, --level, --minutes, --speed, --port)" ;;
    *)
        out="$1"
        shift
        ;;
    esac
done
number SPEED "$speed" 0 115200

# Logged on a minute ago, as the program's own local defaults have it, so
# the time line starts at 0 minutes on.
now=$((10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S) - 60))
if [ "$now" -lt 0 ]; then now=$((now + 86400)); fi

lines=(
    1               #  1 caller number (0 or more: the status line is drawn)
    "$name"         #  2 user name
    ""              #  3
    "$first"        #  4 first name
    "$speed"        #  5 speed: 0 is a caller at the console
    "$port"         #  6 serial port
    "" ""           #  7, 8
    '.\'            #  9 host directory: MGNODE.DAT and CALLERS.TMP
    TRUE            # 10 ANSI colour
    "$level"        # 11 security level
    "" ""           # 12, 13
    "$minutes"      # 14 minutes allowed
    "$now"          # 15 logon time, seconds since midnight
    0               # 16 extra seconds
    "" ""           # 17, 18
    TRUE            # 19 open the port at the caller's speed (line 5)
    "$speed"        # 20 port speed
)
printf '%s\r\n' "${lines[@]}" >"$out"
