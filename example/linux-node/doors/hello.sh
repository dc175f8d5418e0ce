#!/bin/sh
# A shell door: greets the caller by the drop file's name on the caller's
# line, and waits for a key.
#   sh doors/hello.sh [DROPFILE]   (DOOR32.SYS or DOOR.SYS; default: the one here)
. "$(dirname -- "$0")/caller.sh"
say
say "Hello, ${name:-caller}! This door is a shell script on $(uname -s)."
wait_key
