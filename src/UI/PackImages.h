// Pictures of the resource pack for the windows, sharp on a 2x screen too.
#pragma once

#include <QImage>
#include <QString>

// The pack's picture of that name: its 2x drawing ("Name@2x.ext", marked as such) when the
// pack has one, else the picture itself; null when neither is there.
QImage PackImage(const QString &AName);
