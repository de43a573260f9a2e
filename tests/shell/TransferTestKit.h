// What the tests of files seen through the whole program share: a window's shot with the
// pages of its conversation views drawn where they are, and the transfer manager's receive
// row of a session, opened as the menu opens it and clicked as a person clicks its link.
#pragma once

#include "common/TransferRowLink.h"
#include "common/Until.h"
#include "common/ViewScript.h"

#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "dialogs/FileTransMngFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "listviews/FileTransRows.h"
#include "peer/FileTrans.h"

#include <QDir>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

// The window with the pages of its conversation views drawn where they are, as
// build/shots/AFOLDER/ANAME.png.
inline void ShotWithPages(QWidget *AWindow, const QString &AFolder, const QString &AName)
{
    QImage image = AWindow->grab().toImage();
    QPainter painter(&image);
    for (TRyDcefChatBox *view : AWindow->findChildren<TRyDcefChatBox *>()) {
        const QImage page = PageFrame(view);
        if (!page.isNull())
            painter.drawImage(QRect(view->mapTo(AWindow, QPoint()), view->size()), page);
    }
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/") + AFolder;
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

// The transfer manager's receive row of the session, in the manager opened through the
// wizard; the row's session goes to ASession. Null when it is not listed in time.
inline TZone *ManagerReceiveRow(TDialogWizard &AWizard, const QString &ASid,
                                TFileTransSession *&ASession)
{
    AWizard.OpenFileTransMngForm();
    ASession = nullptr;
    if (!Until([] { return frmFileTransMng && frmFileTransMng->isVisible(); }))
        return nullptr;
    TRyZoneView *view = frmFileTransMng->zvRecvFiles;
    TZone *row = nullptr;
    Until([&] {
        TZoneList *zones = view->LockZoneList();
        for (int i = 0; i < zones->Count(); ++i) {
            TFileTransSession *session = TfrmFileTransMng::SessionOf(zones->Items(i));
            if (session && session->FSID == ASid) {
                row = zones->Items(i);
                ASession = session;
            }
        }
        view->UnLockZoneList();
        return row != nullptr;
    });
    if (row) {
        view->ScrollIntoView(row);
        view->repaint();
    }
    return row;
}

// Clicks the link of that action on the manager's receive row, where the row shows it.
inline void ClickManagerLink(TZone *ARow, const TFileTransSession &ASession,
                             FileTransRows::TLinkAction AAction)
{
    ClickRowLink(frmFileTransMng->zvRecvFiles, ARow->DisplayRect(), FileTransRows::lkReceive,
                 ASession, AAction);
}
