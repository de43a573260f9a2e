// Plays short wave files without holding up the caller: the stand-in for the system's
// asynchronous sound call.
#pragma once

#include <QString>

// Starts playing the wave file on the UI thread and returns at once; a newer sound cuts off
// one still playing. Silent where no audio device exists.
void PlayWaveFileAsync(const QString &path);
