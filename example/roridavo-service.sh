#!/bin/sh
# What inetd or a systemd socket unit runs for each caller, the TCP
# connection as standard input and output: the caller takes the first free
# node of the pool, gets a drop file there and the menu, and then the
# chosen entry's command (see roridavo-run --help). Edit the paths, the
# nodes and the caller's name, level and minutes to suit.
#   roridavo-service.sh [ERROR-LOG]   inetd: give a file for the messages,
#                                     which would else go to the caller
# A log that cannot be opened must not send the shell's complaint to the
# caller: the messages then go to the system log, or nowhere.
if [ -n "${1:-}" ]; then
    if (: >>"$1") 2>/dev/null; then
        exec 2>>"$1"
    else
        exec 2>/dev/null
        logger -t roridavo-service "cannot append to $1: messages dropped" 2>/dev/null
    fi
fi
export RORIDAVO_COM1=fd:0 RORIDAVO_CONSOLE=none
# The host negotiates telnet, as a BBS's telnet server would; the program
# leaves an inherited line's telnet to its host. WILL ECHO, WILL SGA and
# DO SGA put the caller's client in character mode: each key goes at once
# and the door does the echo.
printf '\377\373\001\377\373\003\377\375\003'
exec /usr/local/bin/roridavo-run \
    --node /srv/bbs/node1 --node /srv/bbs/node2 --node /srv/bbs/node3 \
    --before '/usr/local/share/doc/roridavo/example/make-drop-file.sh --name GUEST --level 10 --minutes 30 --speed 38400 --port 1 MGDOORS.DAT'
