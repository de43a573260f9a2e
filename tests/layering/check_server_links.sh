#!/bin/sh
# The server links the wire, SQL and platform libraries only: no graphics, QML, multimedia or
# web engine library may reach it through the client library.
server="$1"
found=$(ldd "$server" | grep -E 'libQt6(Gui|Widgets|Qml|Multimedia|WebEngine)') || true
if [ -n "$found" ]; then
    echo "tolva-server links libraries it must not:"
    echo "$found"
    exit 1
fi
echo "tolva-server links no graphics, QML, multimedia or web engine library"
