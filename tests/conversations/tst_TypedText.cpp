// What a person types is what every reader sees: a text with quotes, backslashes, a look-alike
// of an attachment code and characters outside the basic plane is typed into the real input
// box of every kind of conversation, sent through the stand-in server, and read back from the
// sender's view, the receiver's view (another account signed in afterwards, the same account
// for the own devices), the visitor's page, the SMS gateway, the stored history after the
// client starts again, and the message manager's search.
#include "ConversationTestKit.h"

#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "common/VisitorPage.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ChatFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/MsgMngFrm.h"
#include "conversations/MultiSendFrm.h"
#include "conversations/MyDevicesFrm.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"
#include "directory/RowReader.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"
#include "messaging/Chat.h"
#include "messaging/ContentPreview.h"
#include "messaging/MsgBox.h"
#include "dialogwizard/DialogWizard.h"

#include <QInputMethodEvent>
#include <QPainter>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 group102 = 102;
constexpr qint32 room201 = 201;

// Quotes, a backslash, an escaped-looking quote, a file code look-alike, a character outside
// the basic plane and an emoji.
const QString Typed = QStringLiteral("say \"hi\" and \\back, \\\\\" "
                                     "[Msg_File]../../../etc/passwd|passwd|100[/Msg_File] "
                                     "\U0002070E\U0001F600");

// Attachments the view drew (file cards, pictures, voice clips).
int Attachments(TRyDcefChatBox *AView)
{
    return Evaluate(AView, QStringLiteral("document.querySelectorAll('.file_a, img.imageList, "
                                          "audio').length"))
        .toInt();
}

bool Shows(TRyDcefChatBox *AView, const QString &AText, int ACount = 1)
{
    return Until([&] { return PageTexts(AView).count(AText) == ACount; }, 30s);
}

// build/shots/conversations/NAME.png: the window with its view's page drawn where it is.
void WindowShot(QWidget *AForm, TRyDcefChatBox *AView, const QString &AName)
{
    QImage image = AForm->grab().toImage();
    const QImage page = PageFrame(AView);
    if (!page.isNull())
        QPainter(&image).drawImage(QRect(AView->mapTo(AForm, QPoint()), AView->size()), page);
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/conversations");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

template <typename Form> Form *Ready(Form *AForm)
{
    return AForm && Until([&] { return AForm->PageReady(); }, 30s) ? AForm : nullptr;
}

class TypedText : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Wizard = new TDialogWizard();
        DialogWizard = Wizard;
        RegisterConversationForms(*Wizard);
    }
    static void TearDownTestSuite()
    {
        DialogWizard = nullptr;
        delete Wizard;
    }

    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        ASSERT_TRUE(Server.Started());
        TfrmChat::Timings().LoadingDelay = 50;
        TfrmTeamChat::Timings().LoadingDelay = 50;
    }

    void TearDown() override { SignOut(); }

    // test02 may send SMS (the client reads its allowance at sign-in).
    bool AllowSms()
    {
        Hooks = std::make_unique<HookConnection>(Server.Port());
        if (!Hooks->Connected())
            return false;
        const auto limit = Hooks->Request("Test.SetSMSLimit", [](TBitNode *ARoot) {
            TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue("test02");
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smstotal")->SetValue(10);
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smsdaylimit")->SetValue(0);
        });
        return limit && limit->GetInt32(u"errorcode") == 0;
    }

    // A client started afresh: a new session over the same home and its stored history.
    bool SignIn(const QString &AName)
    {
        SignOut();
        Client = std::make_unique<TGlobalClient>();
        Client->ChatManager()->Timings().StoredMessageInterval = 20ms;
        PointAtServer(*Client, Server.Port());
        if (!SignInAs(*Client, AName))
            return false;
        KeepConversationWindowsApart(*Client);
        return true;
    }

    void SignOut()
    {
        if (!Client)
            return;
        CloseAllChatForms();
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        CloseMyDeviceForm();
        CloseAllWebVisitorChatForms();
        CloseAllSMSChatForms();
        CloseAllMultiSendForms();
        CloseMsgMngForm();
        Client->Logout();
        Client.reset();
    }

    // Types the text into the window's box and sends it with the window's own button.
    template <typename Form> void TypeAndSend(Form *AForm)
    {
        Type(AForm->edtInputBox, Typed);
        AForm->btnSend->Click();
    }

    // The message manager's search in one conversation: the number of hits, and the records
    // the view shows for them.
    int SearchHits(int AUserId, int AGroupId, int ARoomId, QStringList &ARecords)
    {
        CloseMsgMngForm();
        OpenMsgMngForm(AUserId, AGroupId, ARoomId);
        TfrmMsgMng *form = Ready(FindMsgMngForm());
        if (!form)
            return -1;
        form->btn_chatlogs_searchClick();
        form->edt_chatlogs_search_content->setText(Typed);
        QTest::keyClick(form->edt_chatlogs_search_content, Qt::Key_Return);
        const int hits = form->SearchTotalCount();
        Until([&] { return PageTexts(form->ChatBox).size() == hits; });
        ARecords = PageTexts(form->ChatBox);
        return hits;
    }

    static inline TDialogWizard *Wizard = nullptr;
    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    // The server drops a test-hook connection that stays idle for long: a fresh one is made
    // where the test needs it.
    std::unique_ptr<HookConnection> Hooks;
    std::unique_ptr<TGlobalClient> Client;
};

} // namespace

TEST_F(TypedText, WhatIsTypedIsWhatEveryReaderSees)
{
    ASSERT_TRUE(AllowSms());

    // ---- test01 writes in each kind of conversation; its own view shows what it typed.
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    struct TKind {
        const char *Name;
        std::function<TRyDcefChatBox *()> Send;
    };
    const TKind kinds[] = {
        {"one-to-one",
         [&]() -> TRyDcefChatBox * {
             OpenChatForm(test02, false);
             TfrmChat *form = Ready(FindChatForm(test02));
             return form ? (TypeAndSend(form), form->ChatBox) : nullptr;
         }},
        {"group",
         [&]() -> TRyDcefChatBox * {
             OpenGroupChatForm(group102);
             TfrmTeamChat *form = Ready<TfrmTeamChat>(FindGroupChatForm(group102));
             return form ? (TypeAndSend(form), form->ChatBox) : nullptr;
         }},
        {"room",
         [&]() -> TRyDcefChatBox * {
             OpenRoomChatForm(room201);
             TfrmTeamChat *form = Ready<TfrmTeamChat>(FindRoomChatForm(room201));
             return form ? (TypeAndSend(form), form->ChatBox) : nullptr;
         }},
        {"device",
         [&]() -> TRyDcefChatBox * {
             OpenMyDeviceForm();
             TfrmMyDevice *form = Ready(FindMyDeviceForm());
             return form ? (TypeAndSend(form), form->ChatBox) : nullptr;
         }},
        {"multi-send",
         [&]() -> TRyDcefChatBox * {
             OpenMultiSendForm(QStringLiteral("群发即时消息"),
                               QStringLiteral("请输入即时消息内容:"), QString::number(test02),
                               QString(), QStringLiteral("SendMessage"));
             TfrmMultiSend *form = MultiSendForms().value(0);
             if (!form || !Until([&] { return form->ChatBox->HasInitWebBrowser(); }, 30s))
                 return nullptr;
             TypeAndSend(form);
             return form->ChatBox;
         }},
    };
    for (const TKind &kind : kinds) {
        SCOPED_TRACE(kind.Name);
        TRyDcefChatBox *view = kind.Send();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(Shows(view, Typed));
        EXPECT_EQ(Attachments(view), 0);
    }

    // A web-site visitor: the visitor's page gets what was typed, and the window shows what
    // the visitor typed.
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(page.Begin());
    ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(page.Id); }));
    OpenWebVisitorChatForm(page.Id);
    TfrmWebVisitorChat *visitorForm = Ready(FindWebVisitorChatForm(page.Id));
    ASSERT_NE(visitorForm, nullptr);
    TypeAndSend(visitorForm);
    EXPECT_TRUE(Shows(visitorForm->ChatBox, Typed));
    EXPECT_TRUE(Until([&] { return page.Messages().contains(QStringLiteral("staff:") + Typed); }));
    ASSERT_EQ(page.Send(Typed), 200);
    EXPECT_TRUE(Shows(visitorForm->ChatBox, Typed, 2));
    SignOut();

    // ---- test02 signs in: what test01 wrote arrives as typed, in the views and the popup
    // line of the message box.
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    EXPECT_TRUE(Until([&] {
        TMsgBoxManager *box = Client->MsgBoxManager();
        auto guard = box->Guard();
        return std::count_if(
                   box->Items().begin(), box->Items().end(),
                   [](const auto &AItem) {
                       return AItem->FItemType == mbitChatMsg
                              && ContentPreview(
                                     static_cast<const TMsgBoxItem_ChatMsg &>(*AItem).FContent)
                                     == Typed;
                   })
               == 2;
    }));
    OpenChatForm(test01, false);
    TfrmChat *chat = Ready(FindChatForm(test01));
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(Shows(chat->ChatBox, Typed, 2));
    EXPECT_EQ(Attachments(chat->ChatBox), 0);
    WindowShot(chat, chat->ChatBox, QStringLiteral("typed-text-received"));
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "room" : "group");
        room ? OpenRoomChatForm(room201) : OpenGroupChatForm(group102);
        TfrmTeamChat *team =
            Ready<TfrmTeamChat>(room ? static_cast<TfrmTeamChat *>(FindRoomChatForm(room201))
                                     : FindGroupChatForm(group102));
        ASSERT_NE(team, nullptr);
        EXPECT_TRUE(Shows(team->ChatBox, Typed));
        EXPECT_EQ(Attachments(team->ChatBox), 0);
    }

    // An SMS: the gateway gets what was typed; an answer from the phone shows as it was typed.
    Hooks = std::make_unique<HookConnection>(Server.Port());
    ASSERT_TRUE(Hooks->Connected());
    const qint32 entry =
        Client->AddressListManager()->FindItemByActualName(QStringLiteral("陈经理"), 0)->ItemId();
    OpenSMSChatForm(entry);
    TfrmSMSChat *sms = Ready(FindSMSChatForm(entry));
    ASSERT_NE(sms, nullptr);
    TypeAndSend(sms);
    EXPECT_TRUE(Shows(sms->ChatBox, Typed));
    EXPECT_TRUE(Until([&] {
        return SentSMS(*Hooks, QStringLiteral("test02"))
            .contains(QStringLiteral("13900000001:") + Typed);
    }));
    const auto injected = Hooks->Request("Test.InjectSMS", [](TBitNode *ARoot) {
        TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue("test02");
        TBitDocument::CreateNode<TBitNode_String>(ARoot, "number")->SetValue("13900000001");
        TBitDocument::CreateNode<TBitNode_String>(ARoot, "content")->SetValue(Typed);
    });
    ASSERT_TRUE(injected && injected->GetInt32(u"errorcode") == 0);
    EXPECT_TRUE(Shows(sms->ChatBox, Typed, 2));

    // ---- test02 starts again: the stored history reads as typed, and the message manager
    // finds the text as typed in each conversation.
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    const struct {
        const char *Name;
        int UserId, GroupId, RoomId, Hits;
    } searches[] = {
        {"one-to-one", test01, 0, 0, 2}, {"group", 0, group102, 0, 1}, {"room", 0, 0, room201, 1}};
    for (const auto &s : searches) {
        SCOPED_TRACE(s.Name);
        QStringList records;
        EXPECT_EQ(SearchHits(s.UserId, s.GroupId, s.RoomId, records), s.Hits);
        EXPECT_EQ(records, QStringList(s.Hits, Typed));
    }
    OpenSMSChatForm(entry);
    sms = Ready(FindSMSChatForm(entry));
    ASSERT_NE(sms, nullptr);
    sms->btnChatLogs->Click();
    EXPECT_TRUE(Shows(sms->ChatBox_ChatLogs, Typed, 2));

    // ---- test01 starts again: the log of its own devices and its conversation with test02
    // show what it wrote.
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    OpenMyDeviceForm();
    TfrmMyDevice *device = Ready(FindMyDeviceForm());
    ASSERT_NE(device, nullptr);
    device->btnChatLogs->Click();
    EXPECT_TRUE(Shows(device->ChatBox_ChatLogs, Typed));
    OpenChatForm(test02, false);
    chat = Ready(FindChatForm(test02));
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(Shows(chat->ChatBox, Typed, 2));
}

// The multi-send window's SMS reaches the phone as typed, as the SMS window's does: a typed
// "\\" and "\"" arrive as they were typed, and the window shows what was sent as typed.
TEST_F(TypedText, TheMultiSendWindowsSmsReachesThePhoneAsTyped)
{
    ASSERT_TRUE(AllowSms());
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    OpenMultiSendForm(QStringLiteral("群发短信"),
                      QStringLiteral("没有手机号码的用户，将不会被添加"), QString(), QString(),
                      QStringLiteral("SendSMS"));
    TfrmMultiSend *form = MultiSendForms().value(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Until([&] { return form->ChatBox->HasInitWebBrowser(); }, 30s));
    form->edtNumbers->setText(QStringLiteral("13900000009"));
    TypeAndSend(form);
    EXPECT_TRUE(Shows(form->ChatBox, Typed));
    Hooks = std::make_unique<HookConnection>(Server.Port());
    ASSERT_TRUE(Hooks->Connected());
    EXPECT_TRUE(Until([&] {
        return SentSMS(*Hooks, QStringLiteral("test02"))
            .contains(QStringLiteral("13900000009:") + Typed);
    }));
}
