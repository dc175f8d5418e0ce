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
# The lock is an flock(1) on descriptor 9. The script keeps it open and
# waits for the entry's command rather than becoming it, so the node stays
# taken until the command ends whatever the command closes. roridavo and
# the command inherit it too: a program an entry leaves running in the
# background holds the node until it ends, unless it is started with 9>&-.
#
# With --check it runs no call: it checks each node of the pool as this
# user meets it (its lock file, whether a drop file can be written there,
# roridavo --check in it) and ends with 0 when every node can take a call.

usage() {
    cat <<'EOF'
Usage: roridavo-run [--node DIR]... [--before COMMAND] [--] [ARGS]
       roridavo-run --check [--node DIR]... [--before COMMAND] [-d PATH]

Runs roridavo ARGS in this directory (or in the first free node of the
--node pool) and, when the caller picks an entry, that entry's host text
from the menu file with sh -c in the same directory, with RORIDAVO_SLOT
(1-24) and RORIDAVO_ENTRY (the entry's name) set. Ends with the command's
status; without an entry, with roridavo's exit code.

  --node DIR        a node of the pool (give one per node, in the order
                    callers take them); all taken: one line to the caller
                    on standard output, exit status 75
  --before COMMAND  run with sh -c in the node first (say, one that writes
                    the drop file); its failure ends the run with its status,
                    one line to the caller, and no drop file it left behind
  --check           run no call: check each node as this user meets it (its
                    lock file, a drop file written there, roridavo --check
                    in it); exit status 0 when every node can take a call

A drop file named in ARGS (-d PATH, --drop-file PATH) is passed on to
roridavo by a whole path, since the run moves into its node first.
EOF
}

fail() {
    echo "roridavo-run: $*" >&2
}

nodes=
before=
checking=
while [ $# -gt 0 ]; do
    case $1 in
    --check)
        checking=1
        shift
        ;;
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

# The user this runs as, by name.
user=$(id -un 2>/dev/null || id -u)

# Why this user cannot write to a file of the node, or create it there: the
# user, the owner and mode of what stands in the way, and the fix.
write_problem() {
    file=$1
    if [ -e "$file" ]; then
        what=$file
    else
        what=$(dirname -- "$file")
    fi
    owner=$(stat -c %U -- "$what" 2>/dev/null)
    mode=$(stat -c %A -- "$what" 2>/dev/null)
    if [ -w "$what" ]; then
        # The mode lets it: the file system refuses (mounted read-only).
        error=$( (: >>"$file") 2>&1 )
        echo "$file: cannot be written by user $user: ${error##*: }"
    elif [ "$owner" = "$user" ]; then
        echo "$file: user $user cannot write to $what (its mode is $mode): chmod u+w $what"
    else
        echo "$file: user $user cannot write to $what (owner $owner, mode $mode): chown $user $what"
    fi
}

# The path given, made whole from the current directory.
whole_path() {
    case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$(pwd)/$1" ;;
    esac
}

# The drop files of the node (the host's four, DOOR32.SYS and DOOR.SYS, in
# any letter case, and the one -d names), each with its inode, change time
# and size, one a line. Run in a subshell: it turns globbing on.
drop_file_marks() {
    set +f
    for file in * "$named_drop"; do
        case $file in
        "" | *'
'*) continue ;;
        [Mm][Gg][Dd][Oo][Oo][Rr][Ss].[Dd][Aa][Tt] | [Mm][Gg][Mm][Aa][Ii][Nn].[Dd][Aa][Tt] | \
            [Mm][Gg][Mm][Ee][Ss][Ss].[Dd][Aa][Tt] | [Mm][Gg][Ff][Ii][Ll][Ee].[Dd][Aa][Tt] | \
            [Dd][Oo][Oo][Rr]32.[Ss][Yy][Ss] | [Dd][Oo][Oo][Rr].[Ss][Yy][Ss] | "$named_drop") ;;
        *) continue ;;
        esac
        [ -f "$file" ] && stat -c '%n %i %z %s' -- "$file" 2>/dev/null
    done
}

# Removes each drop file that is new or changed since the marks given
# ($1), saying so on stderr unless $2 is "quietly".
remove_new_drop_files() {
    current=$(drop_file_marks)
    set -f
    saved_ifs=$IFS
    IFS='
'
    for now in $current; do
        case "
$1
" in
        *"
$now
"*) ;;
        *)
            rm -f -- "${now% * * * * *}"
            [ "${2:-}" = quietly ] || fail "${now% * * * * *}: removed, written in part by the command before the call"
            ;;
        esac
    done
    IFS=$saved_ifs
    set +f
}

# One node of the pool as a call would meet it; the number of traps found.
check_node() {
    node=$1
    traps=0
    lock=$node/roridavo-run.lock
    if [ -n "$pooled" ]; then
        if { [ -e "$lock" ] && [ ! -w "$lock" ]; } || { [ ! -e "$lock" ] && [ ! -w "$node" ]; }; then
            echo "  TRAP: a call leaves the node out of the pool: $(write_problem "$lock")"
            traps=$((traps + 1))
        elif ! { command exec 8>>"$lock"; } 2>/dev/null; then
            echo "  TRAP: a call leaves the node out of the pool: $(write_problem "$lock")"
            traps=$((traps + 1))
        elif ! flock -n 8; then
            echo "Lock:        $lock, held by a call now (no --before run here)"
            exec 8>&-
            held_now=1
        else
            echo "Lock:        $lock, free (held for the check)"
        fi
    fi
    if [ ! -w "$node" ]; then
        echo "  TRAP: no drop file can be written in the node: $(write_problem "$node/MGDOORS.DAT")"
        traps=$((traps + 1))
    fi
    set -f
    IFS='
'
    for mark in $(cd "$node" && drop_file_marks); do
        file=${mark% * * * * *}
        case $file in /*) ;; *) file=$node/$file ;; esac
        if [ ! -w "$file" ]; then
            echo "  TRAP: a --before cannot write the drop file again: $(write_problem "$file")"
            traps=$((traps + 1))
        fi
    done
    IFS=$saved_ifs
    set +f
    marks=
    if [ -n "$before" ] && [ -z "$held_now" ]; then
        marks=$(cd "$node" && drop_file_marks)
        (cd "$node" && sh -c "$before") >/dev/null
        status=$?
        if [ $status -ne 0 ]; then
            # printf, not echo: the command's backslashes (\r\n) show as written.
            printf '%s\n' "  TRAP: the command before the call fails here with status $status ($before): callers get \"The board cannot take the call just now.\""
            traps=$((traps + 1))
        else
            printf '%s\n' "Before:      $before: done, as user $user"
        fi
    fi
    if [ -n "$named_drop" ]; then
        "$roridavo" --check --node "$node" --drop-file "$named_drop" || traps=$((traps + 1))
    else
        "$roridavo" --check --node "$node" || traps=$((traps + 1))
    fi
    # What the check's --before wrote is a call's, not the node's.
    if [ -n "$before" ] && [ -z "$held_now" ]; then
        (cd "$node" && remove_new_drop_files "$marks" quietly)
    fi
    exec 8>&-
    return $traps
}

# The pool as this user meets it: for each node, its lock file, whether a
# drop file can be written there, and roridavo --check in it. With
# --before, a free node is held as a call holds it, the command runs
# there, and what it wrote is checked and then removed. 0 when every node
# can take a call.
check_pool() {
    pooled=1
    if [ -z "$nodes" ]; then
        nodes=$(pwd)
        pooled=
    fi
    bad=0
    total=0
    set -f
    saved_ifs=$IFS
    IFS='
'
    for node in $nodes; do
        IFS=$saved_ifs
        set +f
        total=$((total + 1))
        held_now=
        echo "== node $node, as user $user"
        if [ ! -d "$node" ]; then
            echo "  TRAP: no such directory: a call leaves it out of the pool"
            bad=$((bad + 1))
        elif ! check_node "$node"; then
            bad=$((bad + 1))
        fi
        echo
        set -f
    done
    IFS=$saved_ifs
    set +f
    if [ "$(id -u)" = 0 ]; then
        echo "note: checked as root, who may write anywhere: run it as the service's user too" \
            "(sudo -u USER roridavo-run --check ...), with the service's settings"
    fi
    if [ $bad -eq 0 ]; then
        echo "Every node ($total) can take a call."
        return 0
    fi
    echo "$bad of $total node(s) cannot take a call as they should."
    return 1
}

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
            fail "$(write_problem "$node/roridavo-run.lock") (node left out of the pool)"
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

# A drop file named for roridavo (-d PATH, --drop-file PATH) is made
# whole before the run moves into its node; it is kept for the clean-up
# after a failed --before.
named_drop=
count=$#
while [ $count -gt 0 ]; do
    arg=$1
    shift
    count=$((count - 1))
    case $arg in
    -d | --drop-file)
        set -- "$@" "$arg"
        if [ $count -gt 0 ]; then
            named_drop=$(whole_path "$1")
            set -- "$@" "$named_drop"
            shift
            count=$((count - 1))
        fi
        ;;
    --drop-file=*)
        named_drop=$(whole_path "${arg#--drop-file=}")
        set -- "$@" "--drop-file=$named_drop"
        ;;
    *) set -- "$@" "$arg" ;;
    esac
done

if [ -n "$checking" ]; then
    check_pool
    exit $?
fi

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
    marks=$(drop_file_marks)
    sh -c "$before"
    status=$?
    if [ $status -ne 0 ]; then
        # A drop file it wrote part of (a full disk) would be the next
        # call's, or this caller's under a wrong name: none is left.
        remove_new_drop_files "$marks"
        printf 'The board cannot take the call just now. Please call again later.\r\n'
        fail "the command before the call failed with status $status: $before"
        timeout 1 cat >/dev/null 2>&1
        exit $status
    fi
fi

"$roridavo" "$@"
code=$?
if [ $code -lt 2 ] || [ $code -gt 48 ] || [ $((code % 2)) -ne 0 ]; then
    exit $code
fi

slot=$((code / 2))
# The drop file named for the call picked its menu: the entry is read there.
if [ -n "$named_drop" ]; then
    set -- --drop-file "$named_drop"
else
    set --
fi
command=$("$roridavo" --entry $slot "$@") || {
    fail "the entry in slot $slot has no command to run; exit code $code passed on"
    exit $code
}
name=$("$roridavo" --entry $slot --name "$@")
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
sh -c "$command"
exit $?
