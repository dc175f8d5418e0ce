# Sourced by the shell doors: the caller's name and line from the drop file
# the door is given (DOOR32.SYS or DOOR.SYS), as a BBS on Linux hands a door
# its caller; without one, the first of them in the current directory. Sets
# name, and puts standard input and output on the caller's line.
drop=${1:-}
if [ -z "$drop" ]; then
    for drop in DOOR32.SYS door32.sys DOOR.SYS door.sys; do
        [ -e "$drop" ] && break
    done
fi
if [ ! -r "$drop" ]; then
    echo "${0##*/}: no drop file $drop to read the caller from" >&2
    exit 2
fi
# Line N of the drop file, without its CR.
line() {
    sed -n "$1p" "$drop" | tr -d '\r'
}
case $(basename -- "$drop" | tr '[:lower:]' '[:upper:]') in
DOOR.SYS)
    # Line 10, the caller's name; the line is the one the door was started
    # on (COM0: is a local caller).
    name=$(line 10)
    ;;
*)
    # Line 6, the real name, or line 7, the alias; comm type 1 or 2 (line 1)
    # hands over the caller's line as the descriptor on line 2.
    name=$(line 6)
    [ -n "$name" ] || name=$(line 7)
    case $(line 1) in
    1 | 2)
        handle=$(line 2)
        case $handle in
        '' | *[!0-9]*)
            echo "${0##*/}: $drop line 2: \"$handle\" is not a descriptor" >&2
            exit 2
            ;;
        esac
        eval "exec <&$handle >&$handle"
        ;;
    esac
    ;;
esac
# A line for the caller: CR LF ends it on any terminal.
say() {
    printf '%s\r\n' "$*"
}
# Waits for the caller's next key (telnet's CR NUL after Enter is one key).
# On a terminal (a caller over SSH) the key comes alone and unechoed, and
# the terminal's settings go back after it.
wait_key() {
    terminal=$(stty -g 2>/dev/null) && stty -icanon -echo min 1 time 0 2>/dev/null
    printf 'Press a key to go on. '
    dd bs=1 count=1 2>/dev/null >/dev/null
    [ -z "$terminal" ] || stty "$terminal" 2>/dev/null
    say
}
