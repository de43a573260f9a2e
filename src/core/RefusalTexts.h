// The person's sentence for a server's refusal: one table of error codes by the area of the
// request that was refused, so that no window shows a bare code.
#pragma once

#include <QString>
#include <QStringView>

// The sentence for ACode in answer to the request named AName ("Groups.ModifyGroup"): the
// area's own row, else a code every area shares, else a plain refusal.
QString RefusalText(QStringView AName, qint32 ACode);
