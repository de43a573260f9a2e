// What the embedded browser needs before the application object exists: the "local" scheme,
// the shared OpenGL context (made only when the first page is needed) and the Chromium
// switches of this program.
#pragma once

class QWebEngineProfile;

// Call once in main() before the QApplication is constructed. Registers the scheme "local",
// lets pages render in sandboxed processes apart from the program (the program's own pages
// share one), turns Chromium's sandbox off only when the process runs as root (Chromium
// refuses to start otherwise) and its GPU off where there is no display. The OpenGL driver
// is not loaded until StartWebEngine.
void PrepareWebEngine();

// Loads the OpenGL driver for the browser's shared context; the first page, profile or
// browser calls it, so that a program that shows no web content never loads it. Cheap after
// the first call.
void StartWebEngine();

// The profile of every conversation view and HTML box: kept in memory only (conversations
// never reach a disk cache) and the only profile that serves the "local" scheme. All its
// pages are one site and share one renderer process.
QWebEngineProfile *ChatViewProfile();

// The profile of outside pages (web applications, account pages): apart from the program's
// own pages, so that they never share a renderer or the "local" scheme.
QWebEngineProfile *OutsideWebProfile();
