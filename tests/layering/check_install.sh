#!/bin/sh
# The installed program: its libraries resolve from lib/tolva beside its bin folder, and what
# it reads at start (the pack, the skins, the token scripts, the sounds) lies in share/tolva.
build="$1"
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
status=0
missing=$(ldd "$prefix/bin/tolva" | grep 'not found')
if [ -n "$missing" ]; then
    echo "the installed program misses libraries:"
    echo "$missing"
    status=1
fi
for file in share/tolva/Resource.dat share/tolva/Skins/Themes.xml share/tolva/JS/function.js \
            share/tolva/JS/components/format-hex.js share/tolva/JS/rollups/aes.js \
            share/tolva/Sound/Message.wav share/tolva/Sound/OtherUserLogin.wav \
            share/tolva/Sound/Multimedia.wav share/tolva/Sound/ShakeWindow.wav \
            share/applications/tolva.desktop; do
    if [ ! -f "$prefix/$file" ]; then
        echo "not installed: $file"
        status=1
    fi
done
[ $status -eq 0 ] && echo "the installed program finds its libraries and files"
exit $status
