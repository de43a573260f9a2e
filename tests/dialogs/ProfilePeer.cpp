// The other user of the profile tests: test02's contacts list in a process of its own (the
// event bus is one per process), signed in to a test server. It writes one line per change:
//   ready | face USERID MS (the row of USERID was drawn with a new face at MS, milliseconds
//   since the epoch) | quit on "quit".
//   tolva-profilepeer PORT LOGINNAME USERID
#include "common/PeerProgram.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"

#include "UI/CustomControl.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "listviews/ZVS_Contacts.h"
#include "platform/UsageOnHelp.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv, "usage: tolva-profilepeer PORT LOGINNAME USERID"))
        return 0;
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return 2;
    const qint32 watched = args.at(3).toInt();
    SkinManager->SetInitialDir(ShippedSkinsDir());
    if (!SkinManager->Init()
        || !ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")))
        return 4;
    int exitCode = 0;
    {
        TGlobalClient client;
        PointAtServer(client, quint16(args.at(1).toInt()));
        if (!SignInAs(client, args.at(2)))
            return 5;
        TRyCustomControl panel;
        panel.resize(280, 420);
        auto *view = new TRyZoneView(&panel);
        view->setGeometry(0, 0, 280, 420);
        view->SetShadeTimerEnable(false);
        InitZVS_Contacts(view->ActivePage());
        gZVS_Contacts->InitWhenLoginSuccess();
        panel.show();
        if (!QTest::qWaitForWindowExposed(&panel))
            return 7;
        view->repaint();
        const auto rowImage = [&] {
            TZone *zone = TZVS_Contacts::GetContactZone(view->ActivePage()->Zones(), watched);
            if (!zone)
                return QImage();
            if (TZone *group = zone->ParentZone(); group && !group->Expanded())
                group->SetExpanded(true);
            view->repaint();
            return view->grab(view->ActivePage()->ClientRect(zone)).toImage();
        };
        QImage shown = rowImage();
        if (shown.isNull()) {
            TZoneList &zones = view->ActivePage()->Zones();
            PeerSay(QStringLiteral("nozone groups %1 contact %2")
                        .arg(zones.Count())
                        .arg(TZVS_Contacts::GetContactZone(zones, watched) != nullptr));
            return 6;
        }
        // The list draws the row again on the notice; the row is read once that has run.
        auto onFace = Notices::OnOtherUserFaceChanged.Subscribe([&](qint32 AUserId) {
            if (AUserId != watched)
                return;
            QTimer::singleShot(0, &app, [&] {
                const QImage now = rowImage();
                if (now != shown) {
                    shown = now;
                    PeerSay(QStringLiteral("face %1 %2")
                                .arg(watched)
                                .arg(QDateTime::currentMSecsSinceEpoch()));
                }
            });
        });
        const auto input = ReadPeerCommands([](const QByteArray &ALine) {
            if (ALine.trimmed() == "quit")
                QCoreApplication::quit();
        });
        PeerSay(QStringLiteral("ready"));
        exitCode = QApplication::exec();
        client.Logout();
    }
    return exitCode;
}
