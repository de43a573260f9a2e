#include "shell/MobileNotes.h"

QString EscapeBackslashes(const QString &AText) { return AText; }

QString EncodeNonAnsiChars(const QString &AText) { return AText; }

void HandleMobileNote(const TBitDocument &, bool) {}
