// A list on a zone view of its own for test01, signed in to tolva-server with the demo
// organisation and the test hooks; the list's routines are recorded instead of opening
// windows. Screenshots go to build/shots/main/.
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
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    }
    void TearDown() override
    {
        Panel.reset();
        Client->Logout();
        ListTestBase::TearDown();
    }

    // An empty view on the main window's surface under the current theme; the list is
    // attached to it by the test, then shown with ShowPanel.
    void MakeView(QSize ASize = QSize(280, 420))
    {
        const QImage &main = SkinManager->MainBackground();
        const QColor surface =
            main.isNull() ? QColor(Qt::white) : main.pixelColor(main.width() / 4, 200);
        Panel = std::make_unique<TRyCustomControl>();
        Panel->SetTransparent(false);
        Panel->resize(ASize);
        Panel->SetOnDrawBackground([surface](QObject *, QPainter &APainter, const QRect &ARect) {
            APainter.fillRect(ARect, surface);
        });
        View = new TRyZoneView(Panel.get());
        View->setGeometry(QRect(QPoint(0, 0), ASize));
        View->SetShadeTimerEnable(false);
    }
    void ShowPanel()
    {
        Panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel.get()));
        View->repaint();
    }

    // A request of the organisation's administrators, on a connection of its own.
    qint32 Admin(const char *AName, const std::vector<RequestField> &AFields)
    {
        RawClient admin(Server.Port());
        return admin.Code(Request(QString::fromUtf8(AName), AFields));
    }

    // build/shots/main/NAME-light.png or -dark, "@2x" at twice the scale.
    QString SaveShot(const QString &AName, const QString &ATheme)
    {
        const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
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
};
