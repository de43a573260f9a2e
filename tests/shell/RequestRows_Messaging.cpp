// The request-outcome rows of the messaging requests (see RequestRows.h): a message typed in a
// conversation and sent with its button, one-to-one (test02), in group 102 and in room 201.
// The conversation tells a failure itself, under the message, which keeps its resend link.
#include "RequestRows.h"

#include "common/Until.h"
#include "common/ViewScript.h"

#include "UI/DropDownButton.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ChatFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QPointer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test02 = 10002;

// The conversations of the rows: how each opens and finds its window.
struct TConversation {
    const char *Name;
    std::function<void(TDialogWizard &)> Open;
    std::function<QWidget *()> Find;
};

const TConversation Conversations[] = {
    {"Chat.SendMessage", [](TDialogWizard &W) { W.OpenChatForm(test02, false); },
     [] { return static_cast<QWidget *>(FindChatForm(test02)); }},
    {"GroupChat.SendGroupMessage", [](TDialogWizard &W) { W.OpenGroupChatForm(102); },
     [] { return static_cast<QWidget *>(FindGroupChatForm(102)); }},
    {"RoomChat.SendRoomMessage", [](TDialogWizard &W) { W.OpenRoomChatForm(201); },
     [] { return static_cast<QWidget *>(FindRoomChatForm(201)); }},
};

// The view, input box and send button of a conversation window.
struct TParts {
    TRyDcefChatBox *View = nullptr;
    TRyRichEdit *Box = nullptr;
    TRyDropDownButton *Send = nullptr;
};

TParts PartsOf(QWidget *AWindow)
{
    if (auto *chat = qobject_cast<TfrmChat *>(AWindow))
        return {chat->ChatBox, chat->edtInputBox, chat->btnSend};
    if (auto *team = qobject_cast<TfrmTeamChat *>(AWindow))
        return {team->ChatBox, team->edtInputBox, team->btnSend};
    return {};
}

QString Json(const QString &AText)
{
    return QString::fromUtf8(
               QJsonDocument::fromVariant(QVariantList{AText}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The page's notes about messages that did not go.
QString NotSentNotes(TRyDcefChatBox *AView)
{
    const QStringList notes =
        Evaluate(AView, QStringLiteral("Array.from(document.querySelectorAll('.hint'))"
                                       ".map(function(h){return h.textContent;})"))
            .toStringList();
    return notes.filter(QStringLiteral("上面的消息")).join(u'|');
}

// The entries with this text that show their resend link.
int WithResendLink(TRyDcefChatBox *AView, const QString &AText)
{
    return Evaluate(AView, QStringLiteral("(function(t){var n=0;"
                                          "document.querySelectorAll('.receiver').forEach("
                                          "function(e){var x=e.querySelector('.content_text "
                                          ".text');if(x&&x.textContent===t&&"
                                          "e.querySelector('.resend'))n++;});return n;})(%1)")
                               .arg(Json(AText)))
        .toInt();
}

TRequestRow MessageRow(const TConversation &AConversation)
{
    TRequestRow row;
    row.Name = QLatin1String(AConversation.Name);
    row.Where = TRequestTold::Own;
    row.Open = [&AConversation](TRequestScene &AScene) {
        AConversation.Open(AScene.Wizard);
        QWidget *window = AConversation.Find();
        ASSERT_TRUE(window);
        const TParts parts = PartsOf(window);
        ASSERT_TRUE(parts.View && parts.Box && parts.Send);
        ASSERT_TRUE(Until([&] { return parts.View->HasInitWebBrowser(); }, 30s));
        AScene.Window = window;
        AScene.Typed = QStringLiteral("请求结果：")
                       + QString::fromLatin1(AConversation.Name).section(u'.', 0, 0);
    };
    row.Ask = [](TRequestScene &AScene) {
        const TParts parts = PartsOf(AScene.Window);
        parts.Box->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(AScene.Typed);
        QApplication::sendEvent(parts.Box, &commit);
        parts.Send->Click();
    };
    row.Told = [](TRequestScene &AScene) { return NotSentNotes(PartsOf(AScene.Window).View); };
    // The message is still there to send again: shown with its resend link.
    row.Kept = [](TRequestScene &AScene) {
        TRyDcefChatBox *view = PartsOf(AScene.Window).View;
        return Until([&] { return WithResendLink(view, AScene.Typed) == 1; });
    };
    row.Close = [](TRequestScene &AScene) {
        if (QPointer<QWidget> window = AScene.Window) {
            window->close();
            AScene.Window = nullptr;
        }
    };
    return row;
}

std::vector<TRequestRow> Rows()
{
    std::vector<TRequestRow> rows;
    for (const TConversation &conversation : Conversations)
        rows.push_back(MessageRow(conversation));
    return rows;
}

const TRequestRowsRegistration Registration(Rows());

} // namespace
