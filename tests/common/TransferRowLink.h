// A transfer row's link clicked as a person clicks it: the pointer goes to the link first (its
// hover runs), then the click. The row's links are where the row draws them for its list.
#pragma once

#include "UI/ZoneView.h"
#include "listviews/FileTransRows.h"
#include "peer/FileTrans.h"

#include <QRect>
#include <QTest>

inline void ClickRowLink(TRyZoneView *AView, const QRect &ARow, FileTransRows::TListKind AKind,
                         const TFileTransSession &ASession, FileTransRows::TLinkAction AAction)
{
    for (const FileTransRows::TLink &link : FileTransRows::Links(AKind, ASession)) {
        if (link.Action != AAction)
            continue;
        const QPoint at(ARow.left() + ARow.width() - (link.FromRight + link.ToRight) / 2,
                        ARow.top() + 38);
        QTest::mouseMove(AView, at);
        QTest::mouseClick(AView, Qt::LeftButton, {}, at);
        return;
    }
}
