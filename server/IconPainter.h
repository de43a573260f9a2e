// The demo web applications' icons: a rounded square in the application's colour with a
// white mark, rasterised and written as PNG here so the server needs no graphics library.
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvaserver {

// A 48x48 PNG; `mark` picks the white shape (circle, square, triangle, in turn). `colour` is
// "#rrggbb"; anything else paints grey.
QByteArray DrawAppIcon(const QString &colour, int mark);

} // namespace tolvaserver
