// Modal skinned box that asks for one line of text.
#pragma once

#include <QString>

// AValue first receives ADefault; it takes the edit's text only when the box closes with its
// OK button, which is also the answer. AMaxLength 0 means no limit.
bool RyInputBox(const QString &ACaption, const QString &APrompt, const QString &ADefault,
                int AMaxLength, QString &AValue);
