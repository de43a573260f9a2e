#!/bin/sh
# A program's --help names what it reads from outside: every TOLVA_ variable its sources read
# and the network file that tells it where its server is.
#   check_help_environment.sh PROGRAM SOURCE...   (the source files and folders it is built from)
program=$1
shift
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>/dev/null)
read=$(grep -rhoE '"(TOLVA_[A-Z_]+|Network\.xml)"' "$@" | tr -d '"' | sort -u)
if [ -z "$read" ]; then
    echo "$program: its sources read nothing from outside; are they the right ones?"
    exit 1
fi
failed=0
for name in $read; do
    case $help in
        *"$name"*) ;;
        *) echo "$program --help does not name $name"; failed=1 ;;
    esac
done
exit $failed
