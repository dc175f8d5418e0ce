#!/bin/sh
# roridavo-run: the host's half of a call, as a DOS batch file plays it.
# It runs roridavo in the node's directory. When the caller picks an entry
# (exit code 2 x slot) it asks roridavo --entry for that entry's host text
# and runs it with sh -c in the same directory, with RORIDAVO_SLOT and
# RORIDAVO_ENTRY set and the caller's line inherited, and ends with the
# command's status. Any other exit code passes through.
#
# With --node DIR (given once per node) the directories are a pool for
# direct service from inetd or systemd: the call takes the first node no
# other call holds and keeps it, by a lock on DIR/roridavo-run.lock, until
# the call and the entry's command have ended. When all are taken the
# caller gets one line on standard output and the run ends with 75.
#
# The lock is an flock(1) on descriptor 9, which roridavo and the entry's
# command inherit: a program an entry leaves running in the background
# holds the node until it ends, unless it is started with 9>&-.

usage() {
    cat <<'EOF'
Usage: roridavo-run [--node DIR]... [--before COMMAND] [--] [ARGS]

Runs roridavo ARGS in this directory (or in the first free node of the
--node pool) and, when the caller picks an entry, that entry's host text
from the menu file with sh -c in the same directory, with RORIDAVO_SLOT
(1-24) and RORIDAVO_ENTRY (the entry's name) set. Ends with the command's
status; without an entry, with roridavo's exit code.

  --node DIR        a node of the pool (give one per node, in the order
                    callers take them); all taken: one line to the caller
                    on standard output, exit status 75
  --before COMMAND  run with sh -c in the node first (say, one that writes
                    the drop file); its failure ends the run with its status
EOF
}

fail() {
    echo "roridavo-run: $*" >&2
}

nodes=
before=
while [ $# -gt 0 ]; do
    case $1 in
    --node | --before)
        if [ $# -lt 2 ]; then
            fail "$1 wants a value after it (see roridavo-run --help)"
            exit 2
        fi
        if [ "$1" = --node ]; then
            nodes="$nodes$2
"
        else
            before=$2
        fi
        shift 2
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    --)
        shift
        break
        ;;
    *) break ;;
    esac
done

# The roridavo beside this script, by a whole path: the run moves into a
# node of the pool before it starts it.
roridavo=$(dirname -- "$0")/roridavo
case $roridavo in
/*) ;;
*) roridavo=$(pwd)/$roridavo ;;
esac
if [ ! -x "$roridavo" ]; then
    fail "no roridavo program beside this script ($roridavo)"
    exit 127
fi

# Takes the first node of the pool that no other call holds: the lock stays
# on descriptor 9 and the shell moves into the node.
take_node() {
    held=0
    set -f
    saved_ifs=$IFS
    IFS='
'
    for node in $nodes; do
        IFS=$saved_ifs
        if [ ! -d "$node" ]; then
            fail "$node: no such directory (left out of the pool)"
        elif ! { command exec 9>>"$node/roridavo-run.lock"; } 2>/dev/null; then
            fail "$node/roridavo-run.lock: cannot be opened for writing (node left out of the pool)"
        elif flock -n 9; then
            cd "$node" || exit 1
            set +f
            return 0
        else
            exec 9>&-
            held=$((held + 1))
        fi
    done
    IFS=$saved_ifs
    set +f
    return 1
}

if [ -n "$nodes" ] && ! take_node; then
    printf 'All nodes are busy. Please call again later.\r\n'
    fail "no free node ($held held by other calls): a caller was turned away"
    # What the caller's client sent (its telnet answers, a key) is read
    # first: a socket closed with bytes unread is reset, and a reset can
    # lose the line before the caller sees it.
    timeout 1 cat >/dev/null 2>&1
    exit 75
fi

if [ -n "$before" ]; then
    sh -c "$before"
    status=$?
    if [ $status -ne 0 ]; then
        fail "the command before the call failed with status $status: $before"
        exit $status
    fi
fi

"$roridavo" "$@"
code=$?
if [ $code -lt 2 ] || [ $code -gt 48 ] || [ $((code % 2)) -ne 0 ]; then
    exit $code
fi

slot=$((code / 2))
command=$("$roridavo" --entry $slot) || {
    fail "the entry in slot $slot has no command to run; exit code $code passed on"
    exit $code
}
name=$("$roridavo" --entry $slot --name)
# A listening or dialled line is closed when roridavo ends: the entry's
# command has no caller on it.
line=
for com in 1 2 3 4; do
    eval "line=\${RORIDAVO_COM$com:-}"
    case $line in
    listen:* | connect:*)
        fail "note: RORIDAVO_COM$com=$line hangs up when roridavo ends; '$name' runs without that caller" ;;
    esac
done
export RORIDAVO_SLOT="$slot" RORIDAVO_ENTRY="$name"
exec sh -c "$command"
