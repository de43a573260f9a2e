#!/bin/sh
# A program's --help names what it reads from outside: every TOLVA_ variable its sources read
# and the network file that tells it where its server is.
#   check_help_environment.sh PROGRAM SOURCE... [-- PROGRAM SOURCE...]
# (each program with the source files and folders it is built from, separated by "--").
failed=0
check() {
    program=$1
    shift
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>/dev/null)
    read=$(grep -rhoE '"(TOLVA_[A-Z_]+|Network\.xml)"' "$@" | tr -d '"' | sort -u)
    [ -n "$read" ] || { echo "$program: no sources read anything"; failed=1; return; }
    for name in $read; do
        case $help in
            *"$name"*) ;;
            *) echo "$program --help does not name $name"; failed=1 ;;
        esac
    done
}
set -- "$@" --
command=""
for argument in "$@"; do
    if [ "$argument" = "--" ]; then
        [ -n "$command" ] && check $command
        command=""
    else
        command="$command $argument"
    fi
done
exit $failed
