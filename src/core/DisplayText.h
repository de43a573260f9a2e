// Names and one-line texts that came from someone else (file names, display and account names,
// signatures, group, room and web-application names, visitor fields), made safe to show.
#pragma once

#include <QString>

// The text as one line that cannot disguise itself or what stands beside it: explicit
// direction controls (embeddings, overrides, isolates) are dropped, so the characters show in
// the order they are stored; tabs and line breaks become one blank each, other control
// characters are dropped; a text holding right-to-left letters is isolated (first-strong
// isolate) so that it cannot reorder the text around it. A text with none of these is
// returned unchanged. Only for showing: stored names and files keep their bytes.
QString DisplayText(const QString &AText);

// A text of several lines from someone else (a message, a request, an answer, an
// introduction) for a place that shows lines: each line made safe as DisplayText makes one,
// every line end ("\r\n", "\r", U+2028, ...) one "\n".
QString DisplayLines(const QString &AText);

// The text without explicit direction controls and control characters, each tab or line
// break one blank: DisplayText without the isolation of right-to-left text, for a name that
// is kept rather than shown (a received file's name on disk).
QString WithoutControls(const QString &AText);
