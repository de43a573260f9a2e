// The conversation windows as a person meets them. What a person types goes where the cursor
// is: every field of every kind of conversation window (one-to-one, combined, group, room,
// web visitor, SMS, own devices), clicked and typed into through the window as the platform
// delivers a click and keys, keeps the keys, and the message box takes none of them unless it
// is the field. The header picture of a window left open while the user is signed out says
// so. test02 against the stand-in server, with a visitor on its site; run on the offscreen
// platform and on a bare X server, where focus and activation are real.
#include "ConversationTestKit.h"

#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/VisitorPage.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/RichEdit.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/CombinedChatFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/MyDevicesFrm.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"
#include "dialogwizard/DialogWizard.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 group102 = 102;
constexpr qint32 room201 = 201;

const QString Typed = QStringLiteral("one two three");

// What a field holds, whatever kind of box it is.
QString TextOf(QWidget *AField)
{
    if (auto *line = qobject_cast<QLineEdit *>(AField))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(AField))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(AField))
        return rich->toPlainText();
    return QString();
}

void Clear(QWidget *AField)
{
    if (auto *line = qobject_cast<QLineEdit *>(AField))
        line->clear();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(AField))
        plain->clear();
    else if (auto *rich = qobject_cast<QTextEdit *>(AField))
        rich->clear();
}

// The window brought to the front and given the keyboard, as a click on its title does.
bool Activate(QWidget *AWindow)
{
    AWindow->raise();
    AWindow->activateWindow();
    return QTest::qWaitForWindowActive(AWindow, 10000);
}

// A click in the middle of the field and the text typed key by key, both delivered to the
// window the way the platform delivers them: it routes them itself.
void Type(QWidget *AWindow)
{
    for (const QChar c : Typed)
        QTest::keyClick(AWindow->windowHandle(), c.toLatin1());
    QCoreApplication::processEvents();
}

void Click(QWidget *AField, QPoint AAt)
{
    QWidget *window = AField->window();
    const QPoint at = AField->mapTo(window, AAt);
    QTest::mouseMove(window->windowHandle(), at);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

void ClickAndType(QWidget *AField, QPoint AAt)
{
    Click(AField, AAt);
    Type(AField->window());
}

// One field of a window: its name and the box.
struct TField {
    const char *Name;
    QWidget *Box;
};

class ConversationWindows : public ::testing::Test {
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
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
    }

    void TearDown() override
    {
        CloseAllChatForms();
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        CloseMyDeviceForm();
        CloseAllWebVisitorChatForms();
        CloseAllSMSChatForms();
        Client->Logout();
        Client.reset();
    }

    // Every field of the window takes what is typed into it after a click, and the message
    // box (AInput) nothing of what was meant for another field.
    void ExpectFieldsKeepTheirKeys(const char *AWindow, QWidget *AForm, QWidget *AInput,
                                   const std::vector<TField> &AFields)
    {
        SCOPED_TRACE(AWindow);
        ASSERT_TRUE(Activate(AForm->window()));
        for (const TField &field : AFields) {
            SCOPED_TRACE(field.Name);
            ASSERT_TRUE(field.Box->isVisible());
            // In the middle, and on the field's very edge (its frame).
            for (const QPoint at : {field.Box->rect().center(), QPoint(1, 1)}) {
                Clear(field.Box);
                Clear(AInput);
                ClickAndType(field.Box, at);
                EXPECT_EQ(TextOf(field.Box), Typed) << at.x() << "," << at.y();
                if (field.Box != AInput) {
                    EXPECT_EQ(TextOf(AInput), QString()) << at.x() << "," << at.y();
                }
            }
            Shot(AForm->window(), QStringLiteral("keys-%1-%2")
                                      .arg(QLatin1String(AWindow), QLatin1String(field.Name)));
        }
    }

    static inline TDialogWizard *Wizard = nullptr;
    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
};

// How many pixels of the widget as drawn now are clearly coloured (a grey picture has none).
int ColouredPixels(QWidget *AWidget)
{
    AWidget->repaint();
    const QImage image = AWidget->grab().toImage();
    int count = 0;
    // Inside its rounded frame: the corners show the coloured header behind the picture.
    const int inset = 4 * int(image.devicePixelRatio());
    for (int y = inset; y < image.height() - inset; ++y)
        for (int x = inset; x < image.width() - inset; ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.alpha() > 128 && colour.hsvSaturation() > 80;
        }
    return count;
}

// The window's chat log opened with its button and its search bar with the log's own, by
// clicks.
bool OpenLogSearch(QWidget *ALogButton, TChatLogPage *APage)
{
    QTest::mouseClick(ALogButton, Qt::LeftButton);
    if (!Until([&] { return APage->btn_chatlogs_search->isVisible(); }, 10s))
        return false;
    QTest::mouseClick(APage->btn_chatlogs_search, Qt::LeftButton);
    return Until([&] { return APage->edt_chatlogs_search_content->isVisible(); }, 10s);
}

template <typename Form> Form *Ready(Form *AForm)
{
    return AForm && Until([&] { return AForm->PageReady(); }, 30s) ? AForm : nullptr;
}

} // namespace

TEST_F(ConversationWindows, TheWindowsOfOneConversationEach)
{
    KeepConversationWindowsApart(*Client);

    OpenChatForm(test01, false);
    TfrmChat *chat = Ready(FindChatForm(test01));
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(OpenLogSearch(chat->btnChatLogs, chat->ChatLogPage()));
    ExpectFieldsKeepTheirKeys(
        "one-to-one", chat, chat->edtInputBox,
        {{"input", chat->edtInputBox},
         {"log-search", chat->ChatLogPage()->edt_chatlogs_search_content},
         {"input-again", chat->edtInputBox}});

    for (const bool room : {false, true}) {
        room ? OpenRoomChatForm(room201) : OpenGroupChatForm(group102);
        TfrmTeamChat *team =
            Ready<TfrmTeamChat>(room ? static_cast<TfrmTeamChat *>(FindRoomChatForm(room201))
                                     : FindGroupChatForm(group102));
        ASSERT_NE(team, nullptr);
        ExpectFieldsKeepTheirKeys(room ? "room" : "group", team, team->edtInputBox,
                                  {{"input", team->edtInputBox},
                                   {"member-search", team->edtLookup},
                                   {"input-again", team->edtInputBox}});
        ASSERT_TRUE(OpenLogSearch(team->btnChatLogs, team->ChatLogPage()));
        ExpectFieldsKeepTheirKeys(
            room ? "room-log" : "group-log", team, team->edtInputBox,
            {{"log-search", team->ChatLogPage()->edt_chatlogs_search_content},
             {"input", team->edtInputBox}});
    }

    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(page.Begin());
    ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(page.Id); }));
    OpenWebVisitorChatForm(page.Id);
    TfrmWebVisitorChat *visitor = Ready(FindWebVisitorChatForm(page.Id));
    ASSERT_NE(visitor, nullptr);
    ExpectFieldsKeepTheirKeys("visitor", visitor, visitor->edtInputBox,
                              {{"input", visitor->edtInputBox},
                               {"remark", visitor->mmRemarkText},
                               {"input-again", visitor->edtInputBox},
                               {"remark-again", visitor->mmRemarkText}});
    // Typed into the remark of a window just opened, while its pages still load and the
    // visitor's recent messages come in: all of it stays there.
    CloseWebVisitorChatForm(page.Id);
    OpenWebVisitorChatForm(page.Id);
    TfrmWebVisitorChat *fresh = FindWebVisitorChatForm(page.Id);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(Activate(fresh));
    Clear(fresh->mmRemarkText);
    ClickAndType(fresh->mmRemarkText, fresh->mmRemarkText->rect().center());
    ASSERT_TRUE(Until([&] { return fresh->PageReady(); }, 30s));
    const QString asked = fresh->lblSendMsgs->Caption();
    ASSERT_EQ(page.Send(QStringLiteral("在吗")), 200);
    ASSERT_TRUE(Until([&] { return fresh->lblSendMsgs->Caption() != asked; }));
    Type(fresh);
    EXPECT_EQ(TextOf(fresh->mmRemarkText), Typed + Typed);
    EXPECT_EQ(TextOf(fresh->edtInputBox), QString());

    const qint32 entry =
        Client->AddressListManager()->FindItemByActualName(QStringLiteral("陈经理"), 0)->ItemId();
    OpenSMSChatForm(entry);
    TfrmSMSChat *sms = Ready(FindSMSChatForm(entry));
    ASSERT_NE(sms, nullptr);
    ExpectFieldsKeepTheirKeys("sms", sms, sms->edtInputBox, {{"input", sms->edtInputBox}});

    OpenMyDeviceForm();
    TfrmMyDevice *device = Ready(FindMyDeviceForm());
    ASSERT_NE(device, nullptr);
    ExpectFieldsKeepTheirKeys("device", device, device->edtInputBox,
                              {{"input", device->edtInputBox}});
}

TEST_F(ConversationWindows, TheCombinedWindow)
{
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    OpenChatForm(test01, false);
    TfrmChat *chat = Ready(FindChatForm(test01));
    ASSERT_NE(chat, nullptr);
    TfrmChatPageControl *host = CombinedChat::HostOf(chat);
    ASSERT_NE(host, nullptr);
    ExpectFieldsKeepTheirKeys("combined", host, chat->edtInputBox,
                              {{"input", chat->edtInputBox},
                               {"contact-search", host->edtLookupText},
                               {"input-again", chat->edtInputBox}});
}

// A window left open while the connection is lost (or the computer sleeps) shows that its
// conversation is out of reach: its header picture turns grey at the sign-out and takes its
// colour again at the next sign-in, in the visitor's, the group's and the room's window.
TEST_F(ConversationWindows, HeadersTurnGreyWhileSignedOut)
{
    KeepConversationWindowsApart(*Client);
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(page.Begin());
    ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(page.Id); }));
    OpenWebVisitorChatForm(page.Id);
    OpenGroupChatForm(group102);
    OpenRoomChatForm(room201);
    TfrmWebVisitorChat *visitor = Ready(FindWebVisitorChatForm(page.Id));
    TfrmTeamChat *group = Ready<TfrmTeamChat>(FindGroupChatForm(group102));
    TfrmTeamChat *room = Ready<TfrmTeamChat>(FindRoomChatForm(room201));
    ASSERT_TRUE(visitor && group && room);
    const struct {
        const char *Name;
        QWidget *Window;
        QWidget *Header;
    } windows[] = {
        {"visitor", visitor, visitor->imgboxFace},
        {"group", group, group->imgboxFace},
        {"room", room, room->imgboxFace},
    };
    for (const auto &window : windows) {
        SCOPED_TRACE(window.Name);
        EXPECT_GT(ColouredPixels(window.Header), 100);
    }
    Client->Logout();
    for (const auto &window : windows) {
        SCOPED_TRACE(window.Name);
        EXPECT_EQ(ColouredPixels(window.Header), 0);
        Shot(window.Window, QStringLiteral("header-signed-out-%1").arg(window.Name));
    }
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
    for (const auto &window : windows) {
        SCOPED_TRACE(window.Name);
        EXPECT_GT(ColouredPixels(window.Header), 100);
    }
}
