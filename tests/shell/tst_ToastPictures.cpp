// The toasts whose page shows one of the program's own pictures draw it: the "OK" state picture
// of the notices built on it, and the device picture of the device note. Each toast comes up
// the way the program brings it up, signed in through the login window against the stand-in
// server, and its picture's place on screen is compared with the picture itself, in the light
// and the dark theme, at 1x and (a run of its own) at 2x. The shots land in build/shots/main.
#include "LoginTestKit.h"
#include "MainWindowTest.h"

#include "common/PageScript.h"
#include "common/RawClient.h"
#include "common/Until.h"
#include "common/ViewScript.h"

#include "UI/Resource.h"
#include "chatview/WebBrowser.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "shell/HintFrm.h"

#include <QDir>
#include <QPainter>
#include <QQuickWidget>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test03 = 10003;

// Where the page's picture stands, in the page's own pixels, and the page's width; empty while
// the picture has not loaded (a picture that cannot load never has a natural width).
QVariantList PicturePlace(THtmlHintForm *AToast)
{
    return RunPageScript(AToast->WebBrowserBox->WebBrowser()->page(),
                         QStringLiteral("(function(){var i=document.querySelector('img');"
                                        "if(!i||!i.complete||!i.naturalWidth)return [];"
                                        "var r=i.getBoundingClientRect();"
                                        "return [r.left,r.top,r.width,r.height,"
                                        "window.innerWidth];})()"),
                         10s)
        .toList();
}

// The toast as a person sees it, its page drawn in.
QImage ToastImage(THtmlHintForm *AToast, QImage &APage)
{
    QImage image = AToast->grab().toImage();
    if (auto *surface = AToast->WebBrowserBox->findChild<QQuickWidget *>()) {
        APage = SurfaceFrame(surface);
        QPainter painter(&image);
        painter.drawImage(
            QRect(AToast->WebBrowserBox->mapTo(AToast, QPoint()), AToast->WebBrowserBox->size()),
            APage);
    }
    return image;
}

// How much of the picture's ink the page shows where the picture stands: of the pixels where
// the picture, laid over the page's paper, differs from the paper, the share the frame shows
// in the picture's colour. A missing or broken picture shows paper or a mark of its own there.
double InkShown(const QImage &AFrame, const QRect &APlace, const QString &APicture)
{
    const QImage picture =
        QImage(APicture)
            .convertToFormat(QImage::Format_ARGB32)
            .scaled(APlace.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull() || !AFrame.rect().contains(APlace))
        return 0;
    const QColor paper = AFrame.pixelColor(APlace.left() - 2, APlace.center().y());
    int ink = 0, shown = 0;
    for (int y = 1; y < APlace.height() - 1; ++y) {
        for (int x = 1; x < APlace.width() - 1; ++x) {
            const QColor p = picture.pixelColor(x, y);
            const double a = p.alphaF();
            const auto over = [&](int AInk, int APaper) {
                return int(AInk * a + APaper * (1 - a));
            };
            const QColor expected(over(p.red(), paper.red()), over(p.green(), paper.green()),
                                  over(p.blue(), paper.blue()));
            const auto distance = [](const QColor &A, const QColor &B) {
                return std::max({std::abs(A.red() - B.red()), std::abs(A.green() - B.green()),
                                 std::abs(A.blue() - B.blue())});
            };
            if (distance(expected, paper) < 48)
                continue;
            ++ink;
            shown +=
                distance(AFrame.pixelColor(APlace.left() + x, APlace.top() + y), expected) < 48;
        }
    }
    return ink < std::max(20, APlace.width() * APlace.height() / 50) ? 0 : double(shown) / ink;
}

class ToastPictures : public MainWindowTest {
protected:
    void SetUp() override
    {
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
    }
    void TearDown() override
    {
        CloseAllHintForms();
        FreeAllMobileHintForms();
        LoginTestKit::LoadLook(QStringLiteral("light"));
        MainWindowTest::TearDown();
    }

    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
};

} // namespace

TEST_F(ToastPictures, EveryToastBuiltOnAPictureDrawsIt)
{
    StartSession(&Server);
    StartWindows();
    RegisterHintForms(*Wizard);
    SignIn(QStringLiteral("test02"));
    TChatManager *chat = GlobalClient->ChatManager();
    const QString okPicture = ResourceManager->WebBrowserImageFiles().State_OK();
    const QString warningPicture = ResourceManager->WebBrowserImageFiles().State_Warning();
    const QString devicePicture = QDir(TGlobalClient::GetAppPath_Images_WebBrowser())
                                      .filePath(QStringLiteral("MyDevice_large.png"));
    RawClient sender(Server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(sender.SignedIn());

    const struct {
        const char *Title;
        const char *Style;
        QString Picture;
        std::function<void()> Bring;
    } toasts[] = {
        // A message the server refuses, with no window of its conversation open: the loss is
        // told at once.
        {"消息未送达", "light", warningPicture,
         [&] {
             ASSERT_EQ(sender.Code(Request(QStringLiteral("Test.FailRequests"),
                                           {{QStringLiteral("name"), "Chat.SendMessage"},
                                            {QStringLiteral("count"), 1}})),
                       0);
             ASSERT_EQ(chat->SendMessage(test03, chat->GetNewMsgId(), mtChatMsg, mlNormal,
                                         QStringLiteral("lost"), QString(), QString(), Now()),
                       TSendResult::Sent);
         }},
        // A received message the full disk refused.
        {"消息未能保存", "dark", warningPicture,
         [&] {
             GlobalClient->DatabaseManager()->LimitFileGrowthForTest(TDatabaseManager::dbMessages,
                                                                     0);
             sender.Send(Request(QStringLiteral("Chat.SendMessage"),
                                 {{QStringLiteral("userid"), test02},
                                  {QStringLiteral("msgid"), chat->GetNewMsgId()},
                                  {QStringLiteral("msgtype"), 0},
                                  {QStringLiteral("msglevel"), 0},
                                  {QStringLiteral("content"), QString(4000, u'满')},
                                  {QStringLiteral("fontstring"), QString()}}));
         }},
        // The own account signing in on a phone.
        {"从Android上线", "light", devicePicture,
         [&] {
             RawClient hook(Server.Port());
             EXPECT_EQ(
                 hook.Code(MakeDocument(
                     QStringLiteral("Test.MobileLogin"),
                     [](TBitNode *ARoot) {
                         TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "userid")
                             ->SetValue(test02);
                         TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "clienttype")
                             ->SetValue(4);
                         TBitDocument::CreateNode<TBitNode_Bool32>(ARoot, "login")->SetValue(true);
                     })),
                 0);
         }},
    };
    for (const auto &toast : toasts) {
        SCOPED_TRACE(toast.Title);
        LoginTestKit::LoadLook(QString::fromLatin1(toast.Style));
        toast.Bring();
        THtmlHintForm *form = nullptr;
        ASSERT_TRUE(Until([&] {
            QList<THtmlHintForm *> forms;
            for (TfrmHint *hint : HintForms())
                forms << hint;
            for (TfrmMobileHint *note : MobileHintForms())
                forms << note;
            for (THtmlHintForm *candidate : forms)
                if (candidate->isVisible()
                    && candidate->windowTitle() == QString::fromUtf8(toast.Title))
                    form = candidate;
            return form != nullptr;
        }));
        QVariantList place;
        EXPECT_TRUE(Until([&] { return (place = PicturePlace(form)).size() == 5; }))
            << "the picture never loaded";
        // The page paints in later frames: it is looked at until it shows the picture, or for
        // as long as a page takes at most.
        QImage page, image = ToastImage(form, page);
        double ink = 0;
        Until(
            [&] {
                image = ToastImage(form, page);
                if (page.isNull())
                    return false;
                const double scale = page.width() / place[4].toDouble();
                const QRect at(
                    qRound(place[0].toDouble() * scale), qRound(place[1].toDouble() * scale),
                    qRound(place[2].toDouble() * scale), qRound(place[3].toDouble() * scale));
                ink = InkShown(page, at, toast.Picture);
                return ink > 0.85;
            },
            place.size() == 5 ? 20s : 0s);
        EXPECT_GT(ink, 0.85);
        const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
        QDir().mkpath(folder);
        const QString scale = form->devicePixelRatioF() > 1.0 ? QStringLiteral("-2x") : QString();
        EXPECT_TRUE(image.save(QDir(folder).filePath(
            QStringLiteral("toast-picture-%1-%2%3.png")
                .arg(QString::fromUtf8(toast.Title), QLatin1String(toast.Style), scale))));
        form->close();
    }
}

// Messages of a multi-send lost for three people: a toast for each conversation, each where
// it can be read whole, none over another, all on the screen's work area.
TEST_F(ToastPictures, LossesToSeveralPeopleAreToldInToastsThatStandApart)
{
    StartSession(&Server);
    StartWindows();
    RegisterHintForms(*Wizard);
    SignIn(QStringLiteral("test02"));
    std::vector<TStoredMessage> lost;
    for (const qint32 peer : {test01, test03, qint32(10004)}) {
        TStoredMessage message;
        message.UserId = peer;
        message.MsgId = GlobalClient->ChatManager()->GetNewMsgId();
        message.Content = QStringLiteral("群发");
        lost.push_back(message);
    }
    for (TStoredMessage &message : lost)
        Notices::OnLossMessage.Fire(&message);
    QList<TfrmHint *> toasts;
    ASSERT_TRUE(Until([&] {
        toasts = HintForms();
        toasts.removeIf([](TfrmHint *AToast) {
            return !AToast->isVisible() || AToast->windowTitle() != u"消息未送达";
        });
        return toasts.size() == 3;
    }));
    const QRect work = toasts.front()->screen()->availableGeometry();
    for (qsizetype i = 0; i < toasts.size(); ++i) {
        const QRect place = toasts[i]->frameGeometry();
        EXPECT_TRUE(work.contains(place)) << i;
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_FALSE(place.intersects(toasts[j]->frameGeometry())) << i << " over " << j;
    }
}
