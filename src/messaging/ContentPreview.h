// The one line that stands for a message where there is no room for the conversation view.
#pragma once

#include <QString>

// The line that previews a content (message-box popup, hint popups): the typed text as typed;
// each picture, emotion, voice clip and file as a short mark (a file with its plain name);
// mentions as "@" and the name; a refused-file notice as its sentence; line breaks as blanks;
// made safe to show like any outside text.
QString ContentPreview(const QString &AContent);
