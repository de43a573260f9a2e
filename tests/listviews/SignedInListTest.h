// A list on a zone view of its own for test01 (or another demo account), signed in to tolva-server
// with the demo organisation and the test hooks; the list's routines are recorded instead of
// opening windows. Screenshots go to build/shots/main/.
#pragma once

#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "ListTestBase.h"

#include <QDir>

class SignedInListTest : public ListTestBase {
protected:
    void SetUp() override
    {
        ListTestBase::SetUp();
        ASSERT_TRUE(Server.Started());
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, Account));
        KeepConversationWindowsApart(*Client);
    }
    void TearDown() override
    {
        Panel.reset();
        Client->Logout();
        ListTestBase::TearDown();
    }

    // The list is attached to a view of MakeView by the test, then shown with ShowPanel.
    void MakeView(QSize ASize = QSize(280, 420)) { ListTestBase::MakeView(ASize); }
    void ShowPanel()
    {
        Panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel.get()));
        View->repaint();
    }

    // The first row button of a user row, found by moving the pointer along the row until
    // the view hints it; a null point when none answers.
    QPoint FindRowButton(TZone *AZone)
    {
        const QRect row = View->ActivePage()->ClientRect(AZone);
        for (int x = row.left(); x < row.right(); ++x) {
            QTest::mouseMove(View, QPoint(x, row.center().y()));
            if (!View->toolTip().isEmpty())
                return QPoint(x + 2, row.center().y());
        }
        return QPoint();
    }

    // A request of the organisation's administrators, on a connection of its own.
    qint32 Admin(const char *AName, const std::vector<RequestField> &AFields)
    {
        RawClient admin(Server.Port());
        return admin.Code(Request(QString::fromUtf8(AName), AFields));
    }

    // build/shots/FOLDER/NAME-light.png or -dark, "@2x" at twice the scale.
    QString SaveShot(const QString &AName, const QString &ATheme)
    {
        const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/") + ShotFolder;
        QDir().mkpath(folder);
        const QString scale = qApp->devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
        const QString name = QStringLiteral("%1/%2-%3%4.png")
                                 .arg(folder, AName,
                                      ATheme == QStringLiteral("深色") ? QStringLiteral("dark")
                                                                       : QStringLiteral("light"),
                                      scale);
        View->repaint();
        Panel->grab().toImage().save(name);
        return name;
    }

    // The spread of greys in an area of the view: text shows as a wide spread.
    int Contrast(const QRect &AArea)
    {
        View->repaint();
        const QImage shot = View->grab(AArea).toImage().scaled(AArea.size());
        int lo = 255, hi = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                lo = std::min(lo, qGray(shot.pixel(x, y)));
                hi = std::max(hi, qGray(shot.pixel(x, y)));
            }
        return hi - lo;
    }

    TestServer Server{QStringList{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    // The demo account signed in; a fixture sets another in its constructor.
    QString Account = QStringLiteral("test01");
    // The folder of build/shots/ the pictures go to.
    QString ShotFolder = QStringLiteral("main");
};
