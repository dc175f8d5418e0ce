#!/usr/bin/env bash
# Writes a drop file MGDOORS.DAT into the example node, as the host would
# for a caller at the local console: speed 0 (no serial line), ANSI colour
# on, security level 10, 20 minutes. With it the program draws the sysop's
# status line and shows the colour menu screen (DREXT10.CLR);
# without one it runs as a plain local login. The logon time is a minute
# before the time of day now, so write it again before each run.
#   example/make-drop-file.sh [OUTPUT]   (default: example/node1/MGDOORS.DAT)
#   SPEED=38400 example/make-drop-file.sh  a remote caller at that speed on
#                                          COM1 (the line: RORIDAVO_COM1)
set -euo pipefail
out="${1:-$(dirname "$0")/node1/MGDOORS.DAT}"
# Logged on a minute ago, as the program's own local defaults have it, so
# the time line starts at 0 minutes on.
now=$((10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S) - 60))
if [ "$now" -lt 0 ]; then now=$((now + 86400)); fi

lines=(
    1               #  1 caller number (0 or more: the status line is drawn)
    "LOCAL SYSOP"   #  2 user name
    ""              #  3
    "Sysop"         #  4 first name
    "${SPEED:-0}"   #  5 speed: 0 is a caller at the console
    1               #  6 serial port
    "" ""           #  7, 8
    '.\'            #  9 host directory: MGNODE.DAT and CALLERS.TMP
    TRUE            # 10 ANSI colour
    10              # 11 security level
    "" ""           # 12, 13
    20              # 14 minutes allowed
    "$now"          # 15 logon time, seconds since midnight
    0               # 16 extra seconds
    "" ""           # 17, 18
    TRUE            # 19 open the port at the caller's speed (line 5)
    "${SPEED:-0}"   # 20 port speed
)
printf '%s\r\n' "${lines[@]}" >"$out"
