// What the embedded browser needs before the application object exists: the "local" scheme,
// the shared OpenGL contexts and the Chromium switches of this program.
#pragma once

class QWebEngineProfile;

// Call once in main() before the QApplication is constructed. Registers the scheme "local",
// runs Chromium in one process, turns its sandbox off when the process runs as root (Chromium
// refuses to start otherwise) and its GPU off where there is no display.
void PrepareWebEngine();

// The profile of every conversation view and HTML box: kept in memory only (conversations
// never reach a disk cache) and the only profile that serves the "local" scheme.
QWebEngineProfile *ChatViewProfile();
