// The request-outcome rows of the messaging requests (see RequestRows.h): a message typed in a
// conversation and sent with its button, one-to-one (test02), in group 102 and in room 201, the
// same with a picture chosen with the window's picture button, an SMS from the window of an
// address-list entry and a reply from a web visitor's window. The conversation tells a failure
// itself, on the message's one bubble, which keeps its resend link; a message with a history
// typed while signed out waits on its bubble for the next sign-in; a window without one that
// finds the person signed out says so in a box and keeps the text in its input box.
#include "RequestRows.h"

#include "../UI/WhileModal.h"

#include "common/RequestOutcome.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "common/VisitorPage.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test02 = 10002;

// The conversations of the rows: how each opens and finds its window.
struct TConversation {
    const char *Name;
    // The upload of a picture sent in it.
    const char *PictureName;
    std::function<void(TDialogWizard &)> Open;
    std::function<QWidget *()> Find;
};

const TConversation Conversations[] = {
    {"Chat.SendMessage", "Chat.UploadSuperObject",
     [](TDialogWizard &W) { W.OpenChatForm(test02, false); },
     [] { return static_cast<QWidget *>(FindChatForm(test02)); }},
    {"GroupChat.SendGroupMessage", "GroupChat.UploadGroupSuperObject",
     [](TDialogWizard &W) { W.OpenGroupChatForm(102); },
     [] { return static_cast<QWidget *>(FindGroupChatForm(102)); }},
    {"RoomChat.SendRoomMessage", "RoomChat.UploadRoomSuperObject",
     [](TDialogWizard &W) { W.OpenRoomChatForm(201); },
     [] { return static_cast<QWidget *>(FindRoomChatForm(201)); }},
};

// The view, input box, send and picture buttons of a conversation window.
struct TParts {
    TRyDcefChatBox *View = nullptr;
    TRyRichEdit *Box = nullptr;
    TRyDropDownButton *Send = nullptr;
    QWidget *Pictures = nullptr;
};

TParts PartsOf(QWidget *AWindow)
{
    if (auto *chat = qobject_cast<TfrmChat *>(AWindow))
        return {chat->ChatBox, chat->edtInputBox, chat->btnSend, chat->btnInsertImages};
    if (auto *team = qobject_cast<TfrmTeamChat *>(AWindow))
        return {team->ChatBox, team->edtInputBox, team->btnSend, team->btnInsertImages};
    if (auto *paged = qobject_cast<TPagedChatForm *>(AWindow))
        return {paged->ChatBox, paged->edtInputBox, paged->btnSend, nullptr};
    return {};
}

// Types AText into the input box as an input method commits it.
void TypeInto(TRyRichEdit *ABox, const QString &AText)
{
    ABox->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(AText);
    QApplication::sendEvent(ABox, &commit);
}

QString Json(const QString &AText)
{
    return QString::fromUtf8(
               QJsonDocument::fromVariant(QVariantList{AText}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// What the bubbles say about messages that did not go or wait (a message, a picture, an SMS,
// a reply).
QString NotSentNotes(TRyDcefChatBox *AView)
{
    const QStringList notes =
        Evaluate(AView, QStringLiteral("Array.from(document.querySelectorAll("
                                       "'.send-state.notsent .state-text, "
                                       ".send-state.waiting .state-text'))"
                                       ".map(function(h){return h.textContent;})"))
            .toStringList();
    return notes.join(u'|');
}

// The entries with this text that show their resend link, or wait for the connection to go by
// themselves; AWithPicture: those that hold a picture besides.
int WithResendLink(TRyDcefChatBox *AView, const QString &AText, bool AWithPicture = false)
{
    return Evaluate(AView,
                    QStringLiteral("(function(t,p){var n=0;"
                                   "document.querySelectorAll('.receiver').forEach("
                                   "function(e){var x=e.querySelector('.content_text "
                                   ".text');if(x&&(p?x.textContent.indexOf(t)>=0:x.textContent"
                                   "===t)&&(!p||e.querySelector('.content_text img'))&&"
                                   "(e.querySelector('.resend')||e.getAttribute('data-state')"
                                   "==='waiting'))n++;});return n;})(%1,%2)")
                        .arg(Json(AText),
                             AWithPicture ? QStringLiteral("true") : QStringLiteral("false")))
        .toInt();
}

// Every message box that shows while a row runs, answered as the person would, its sentence
// kept: a window that finds the person signed out says so in one.
std::unique_ptr<TToldTexts> &Boxes()
{
    static std::unique_ptr<TToldTexts> boxes;
    return boxes;
}

// What the conversation and its boxes told, empty while nothing was.
QString ToldIn(TRequestScene &AScene)
{
    QStringList told;
    if (Boxes())
        told << Boxes()->Texts;
    if (AScene.Window)
        told << NotSentNotes(PartsOf(AScene.Window).View);
    told.removeAll(QString());
    return told.join(u'\n');
}

void CloseWindow(TRequestScene &AScene)
{
    Boxes().reset();
    if (QPointer<QWidget> window = AScene.Window) {
        window->close();
        AScene.Window = nullptr;
    }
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
        TypeInto(parts.Box, AScene.Typed);
        parts.Send->Click();
    };
    row.Told = [](TRequestScene &AScene) { return NotSentNotes(PartsOf(AScene.Window).View); };
    // Signed out, it waits for the connection on its bubble.
    row.NotSentReason = QStringLiteral("等待连接");
    // The message is still there to send again: shown with its resend link, or waiting.
    row.Kept = [](TRequestScene &AScene) {
        TRyDcefChatBox *view = PartsOf(AScene.Window).View;
        return Until([&] { return WithResendLink(view, AScene.Typed) == 1; });
    };
    row.Close = CloseWindow;
    return row;
}

// A picture the person chooses with the window's picture button, written once for every row.
QString PictureFile()
{
    static QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("picture.png"));
    if (!QFile::exists(name)) {
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(name);
    }
    return name;
}

// A message with a picture: the picture goes up on a transfer of its own, which the message
// waits for. The conversation tells a picture the server did not store as it tells a refused
// message.
TRequestRow PictureRow(const TConversation &AConversation)
{
    TRequestRow row = MessageRow(AConversation);
    row.Name = QLatin1String(AConversation.PictureName);
    const auto open = row.Open;
    row.Open = [open](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(open(AScene));
        AScene.Typed.prepend(QStringLiteral("图片"));
        TChatInput::ChooseFiles() = [](QWidget *, const QString &, int) {
            return QStringList{PictureFile()};
        };
        const TParts parts = PartsOf(AScene.Window);
        QTest::mouseClick(parts.Pictures, Qt::LeftButton);
        TChatInput::ChooseFiles() = nullptr;
        ASSERT_EQ(parts.Box->GetImageList().size(), 1u);
    };
    row.Kept = [](TRequestScene &AScene) {
        TRyDcefChatBox *view = PartsOf(AScene.Window).View;
        return Until([&] { return WithResendLink(view, AScene.Typed, true) == 1; });
    };
    return row;
}

// ---- The windows of an SMS and of a visitor's conversation ------------------------------------

// The visit whose window the reply row uses; it lasts while the row runs.
std::unique_ptr<VisitorPage> &Visit()
{
    static std::unique_ptr<VisitorPage> visit;
    return visit;
}

// test01's address-list entry with a mobile number, added when he has none.
qint32 SMSEntry(TRequestScene &AScene)
{
    const QString name = QStringLiteral("陈经理");
    TAddressListManager *book = AScene.Client.AddressListManager();
    TAddrLstNode_Item *entry = book->FindItemByActualName(name, 0);
    if (!entry) {
        TAddrLstNode_Item::TParticulars particulars;
        particulars.ActualName = name;
        particulars.Mobile = QStringLiteral("13900000001");
        if (!OutcomeOf(book->AddAddrLstItem(0, particulars)).Done())
            return 0;
        Until([&] { return (entry = book->FindItemByActualName(name, 0)) != nullptr; });
    }
    return entry ? entry->ItemId() : 0;
}

// A text typed in a paged conversation (an SMS's, a visitor's) and sent with its button.
// Refused or lost, the page shows it with its resend link and the reason under it; asked
// while signed out, the window says so in a box and the text stays in the input box.
TRequestRow PagedRow(const char *AName, std::function<QWidget *(TRequestScene &)> AOpen,
                     std::function<bool(QWidget *)> AReady, const QString &ANotSentReason)
{
    TRequestRow row;
    row.Name = QLatin1String(AName);
    row.Where = TRequestTold::Own;
    row.NotSentReason = ANotSentReason;
    row.Open = [AOpen, AReady, AName](TRequestScene &AScene) {
        Boxes() = std::make_unique<TToldTexts>();
        QWidget *window = AOpen(AScene);
        ASSERT_TRUE(window);
        ASSERT_TRUE(Until([&] { return AReady(window); }, 30s));
        AScene.Window = window;
        AScene.Typed = QStringLiteral("请求结果：") + QString::fromLatin1(AName).section(u'.', 1);
        TypeInto(PartsOf(window).Box, AScene.Typed);
    };
    row.Ask = [](TRequestScene &AScene) { PartsOf(AScene.Window).Send->Click(); };
    row.Told = ToldIn;
    row.Kept = [](TRequestScene &AScene) {
        const TParts parts = PartsOf(AScene.Window);
        return Until([&] {
            return parts.Box->toPlainText() == AScene.Typed
                   || WithResendLink(parts.View, AScene.Typed) == 1;
        });
    };
    row.Close = [](TRequestScene &AScene) {
        CloseWindow(AScene);
        Visit().reset();
    };
    return row;
}

std::vector<TRequestRow> Rows()
{
    std::vector<TRequestRow> rows;
    for (const TConversation &conversation : Conversations) {
        rows.push_back(MessageRow(conversation));
        rows.push_back(PictureRow(conversation));
    }
    // The SMS window of an address-list entry.
    rows.push_back(PagedRow(
        "Chat.SendSMS",
        [](TRequestScene &AScene) -> QWidget * {
            const qint32 id = SMSEntry(AScene);
            if (id == 0)
                return nullptr;
            AScene.Wizard.OpenSMSChatForm(id);
            return FindSMSChatForm(id);
        },
        [](QWidget *AWindow) { return static_cast<TfrmSMSChat *>(AWindow)->PageReady(); },
        QStringLiteral("未登录，短信无法发送！")));
    // The window of a visitor's conversation, opened as his visit begins.
    rows.push_back(PagedRow(
        "WebVisitors.MessageToWebVisitor",
        [](TRequestScene &AScene) -> QWidget * {
            Visit() = std::make_unique<VisitorPage>(AScene.Server.ServicePort("http"));
            if (!Visit()->Begin())
                return nullptr;
            const qint32 id = Visit()->Id;
            if (!Until([&] { return AScene.Client.WebVisitorManager()->FindWebVisitor(id); }))
                return nullptr;
            AScene.Wizard.OpenWebVisitorChatForm(id);
            return FindWebVisitorChatForm(id);
        },
        [](QWidget *AWindow) { return static_cast<TfrmWebVisitorChat *>(AWindow)->PageReady(); },
        QStringLiteral("未登录，消息无法发送！")));
    return rows;
}

const TRequestRowsRegistration Registration(Rows());

} // namespace
