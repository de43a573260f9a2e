// The person's sentence for a server's refusal: one table of error codes by the area of the
// request that was refused, so that no window shows a bare code.
#pragma once

#include <QString>
#include <QStringView>

// The server's answer to a request it could not carry out because its disk is full: nothing of
// the request was kept.
constexpr qint32 ErrorServerDiskFull = -6;

// The sentence for ACode in answer to the request named AName ("Groups.ModifyGroup",
// "Users.Login"): the request's or its area's own row, else a code every area shares, else
// what the request says of codes it does not know, else a plain refusal. The sign-in's words
// are read here too: one code, one sentence, wherever it is told.
QString RefusalText(QStringView AName, qint32 ACode);
