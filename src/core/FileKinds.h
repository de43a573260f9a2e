// What kind of file an extension names (the extension with its dot, letter case ignored):
// the chat, the input box and the shared files decide by it how a file is sent and shown.
#pragma once

#include <QString>

bool IsImageFileExt(const QString &AExt);
bool IsDocumentFileExt(const QString &AExt);
bool IsAudioFileExt(const QString &AExt);
