// What the embedded browser needs before the application object exists: the "local" scheme,
// pages composited in software (no OpenGL driver in the program) and the Chromium switches
// of this program.
#pragma once

class QWebEngineProfile;

// Call once in main() before the QApplication is constructed. Registers the scheme "local",
// lets pages render in sandboxed processes apart from the program (the program's own pages
// share one), composites them in software and turns Chromium's sandbox off only when the
// process runs as root (Chromium refuses to start otherwise).
void PrepareWebEngine();

// The profile of every conversation view and HTML box: kept in memory only (conversations
// never reach a disk cache) and the only profile that serves the "local" scheme. All its
// pages are one site and share one renderer process.
QWebEngineProfile *ChatViewProfile();

// The profile of outside pages (web applications, account pages): apart from the program's
// own pages, so that they never share a renderer or the "local" scheme.
QWebEngineProfile *OutsideWebProfile();
