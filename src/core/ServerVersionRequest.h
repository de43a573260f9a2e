// The server's version page asked without waiting, for the windows that must stay usable and
// for a program that may end at any moment: nothing of the request outlives its owner.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

// Asks port APort of the server's host for its version text: ADone runs once on this thread
// with what TGlobalClient::FetchServerVersion returns (nothing on any failure). The request
// belongs to AOwner: destroyed first, it ends the request unanswered and ADone never runs.
void AskServerVersion(const QString &AServerHost, int APort, QObject *AOwner,
                      std::function<void(std::optional<QString>)> ADone);
