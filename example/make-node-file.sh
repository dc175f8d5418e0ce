#!/usr/bin/env bash
# Writes the example node's MGNODE.DAT, the host's node file: one 256-byte
# record. The program reads from it whether the console writes straight
# into video memory (byte 0), whether to pause after the goodbye screen
# (byte 12), the sysop log's directory (byte 18), the directory of the
# goodbye and time-up screens (byte 47) and the IRQ lines of serial ports
# 1-7 (byte 223). Both directories are the node's own: ".\" is relative to
# the directory the program runs in.
#   example/make-node-file.sh [OUTPUT]   (default: example/node1/MGNODE.DAT;
#                  installed, where no node1 is beside the script: MGNODE.DAT here)
set -euo pipefail
out="$(dirname "$0")/node1/MGNODE.DAT"
[ -d "$(dirname "$0")/node1" ] || out=MGNODE.DAT
out="${1:-$out}"

zeros() { head -c "$1" /dev/zero; }
# A length byte and 28 character positions.
text() {
    printf "\\$(printf '%03o' "${#1}")"
    printf '%s' "$1"
    zeros $((28 - ${#1}))
}

{
    printf '\001'           #   0: 1 = direct video; 0 = through the BIOS
    zeros 11
    printf '\000'           #  12: 0 = pause after the goodbye screen
    zeros 5
    text '.\'               #  18: sysop log directory
    text '.\'               #  47: display directory (GOODBYE, MGTIMEUP)
    zeros 147
    printf '\004\003\004\003\000\000\000'  # 223: IRQs of COM1-COM7
    zeros 26
} >"$out"
