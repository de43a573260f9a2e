// Pictures of the resource pack for the windows, sharp on a 2x screen too.
#pragma once

#include <QImage>
#include <QString>

// The pack's picture of that name at the screens' device pixel ratio (the resource manager's
// GetImageByName); null without a manager or when the pack lacks it.
QImage PackImage(const QString &AName);
