// Plays short wave files without holding up the caller: the stand-in for the system's
// asynchronous sound call.
#pragma once

#include <QString>

#include <functional>

// Starts playing the wave file on the UI thread and returns at once; a newer sound cuts off
// one still playing. Silent where no audio device exists.
void PlayWaveFileAsync(const QString &path);

// Whether the desktop has a sound output at all: without one, nothing that plays is heard.
// Tests stand in for a desktop with or without one.
using TAudioOutputCheck = std::function<bool()>;
TAudioOutputCheck &AudioOutputPresent();
