#!/bin/sh
# Every program of the project answers "--help" with its usage on standard output and exit
# code 0, without a display: check_help.sh PROGRAM [ARGUMENT...] ... -- PROGRAM ...
# (each program with the arguments before its "--help", separated by "--").
failed=0
check() {
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" --help 2>/dev/null)
    code=$?
    case $out in
        usage:*) [ $code -eq 0 ] && return ;;
    esac
    echo "$* --help: exit code $code, standard output: $(printf '%s' "$out" | head -n 1)"
    failed=1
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
