// Questions the engine must put to the user (a yes/no confirmation). The engine shows no
// window of its own: the program start sets the skinned message box here once, before the
// session starts, and tests set their own answer.
#pragma once

#include <QString>

#include <functional>

// The icon the question is shown with.
enum class TPromptIcon { Information, Question, Warning, Error };

// Answers true for yes. Called on the UI thread.
using TConfirmHandler = std::function<bool(const QString &AText, TPromptIcon AIcon)>;

// Replaces the handler; an empty one removes it.
void SetConfirmHandler(TConfirmHandler AHandler);

// Asks the user; with no handler set the answer is no, so that nothing the user did not
// agree to is done (nothing is replaced, fetched again or removed).
bool ConfirmYesNo(const QString &AText, TPromptIcon AIcon);
