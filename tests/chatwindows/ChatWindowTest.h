// The one-to-one chat window's test fixture: signed in as test01 to the stand-in server with
// the real page of the conversation view, while a raw protocol client plays test02; helpers
// that read the page, type as an input method does and take shots into build/shots/chat/.
#pragma once

#include "common/PageScript.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatLogPage.h"

#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/ViewScript.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QPainter>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

void LoadLook(const QString &AStyle)
{
    static bool loaded = false;
    if (!loaded) {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SetLayeredWindowsAvailable(false);
        loaded = true;
    }
    for (const auto &theme : SkinManager->ThemeList()) {
        if (theme->Style().startsWith(AStyle)) {
            SkinManager->ChangeSkinTheme(theme->ThemeName());
            return;
        }
    }
    FAIL() << "no theme of style " << qPrintable(AStyle);
}

QVariant Evaluate(TfrmChat *AForm, const QString &AScript)
{
    return RunPageScript(AForm->ChatBox->WebBrowser()->page(), AScript, 10s);
}

// The message texts of the page, top to bottom.
QStringList Texts(TfrmChat *AForm)
{
    return Evaluate(AForm, QStringLiteral("Array.from(document.querySelectorAll('.content_text'))"
                                          ".map(function(e){return e.textContent;})"))
        .toStringList();
}

int CountText(TfrmChat *AForm, const QString &AText)
{
    return int(Texts(AForm).filter(AText).size());
}

QByteArray ChatMessage(qint32 ATo, const QString &AMsgId, const QString &AContent)
{
    return Request(QStringLiteral("Chat.SendMessage"),
                   {{QStringLiteral("userid"), ATo},
                    {QStringLiteral("msgid"), AMsgId},
                    {QStringLiteral("msgtype"), 0},
                    {QStringLiteral("msglevel"), 0},
                    {QStringLiteral("content"), AContent},
                    {QStringLiteral("fontstring"), QString()}});
}

// The window as a person sees it: the form, with the pages' own frames where the views are
// (the conversation, and the chat log while its page shows).
[[maybe_unused]] void Shot(TfrmChat *AForm, const QString &AName)
{
    QImage image = AForm->grab().toImage();
    QPainter painter(&image);
    for (TRyDcefChatBox *view : {AForm->ChatBox, AForm->ChatLogPage()->ChatBox_ChatLogs}) {
        auto *surface = view->findChild<QQuickWidget *>();
        if (!surface || !view->isVisibleTo(AForm))
            continue;
        const QImage page = SurfaceFrame(surface);
        if (!page.isNull())
            painter.drawImage(QRect(view->mapTo(AForm, QPoint()), view->size()), page);
    }
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    QDir().mkpath(folder);
    const QString scale = AForm->devicePixelRatioF() > 1.0 ? QStringLiteral("-2x") : QString();
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + scale + QStringLiteral(".png"))));
}

class ChatWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
        LoadLook(QStringLiteral("light"));
        ASSERT_TRUE(Server.Started());
        TfrmChat::Timings().LoadingDelay = 50;
        TfrmChat::Timings().WritingTimeOut = 400;
        Client = std::make_unique<TGlobalClient>();
        Client->ChatManager()->Timings().StoredMessageInterval = 20ms;
        Client->ChatManager()->Timings().LossTimeOut = 300ms;
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        KeepConversationWindowsApart(*Client);
        ASSERT_TRUE(Peer.SignedIn());
    }

    void TearDown() override
    {
        CloseAllChatForms();
        EXPECT_TRUE(ChatForms().isEmpty());
        Client->Logout();
        Client.reset();
    }

    // Opens the conversation as the contacts list does and waits for its first screen.
    TfrmChat *Open(qint32 APeer)
    {
        OpenChatForm(APeer, false);
        TfrmChat *form = FindChatForm(APeer);
        if (!form)
            return nullptr;
        if (!Until([&] { return form->PageReady(); }, 30s)) {
            ADD_FAILURE() << "first screen never came: aligned " << form->HasFirstAlignControls()
                          << " view called " << form->ChatBox->CalledInitWebBrowser()
                          << " view ready " << form->ChatBox->HasInitWebBrowser() << " url "
                          << form->ChatBox->WebBrowser()->url().toString().toStdString()
                          << " state "
                          << Evaluate(form, QStringLiteral("document.readyState + ' ' + "
                                                           "document.body.innerHTML.length"))
                                 .toString()
                                 .toStdString();
            return nullptr;
        }
        return form;
    }

    // What test02 sends to test01; the id is returned.
    QString PeerSends(const QString &AContent)
    {
        const QString id = Client->ChatManager()->GetNewMsgId();
        Peer.Send(ChatMessage(test01, id, AContent));
        return id;
    }

    void Type(TfrmChat *AForm, const QString &AText)
    {
        // As an input method commits it: the keyboard alone writes no Chinese.
        AForm->edtInputBox->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(AText);
        QApplication::sendEvent(AForm->edtInputBox, &commit);
        EXPECT_EQ(AForm->edtInputBox->toPlainText(), AText);
    }

    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    RawClient Peer{Server.Port(), QStringLiteral("test02")};
    std::unique_ptr<TGlobalClient> Client;
};

} // namespace
