// A call or a request for assistance that rings in its popup while no chat window is open,
// and the conversation opened meanwhile from the main window: by a double click in the
// contact list, through the search box, or from the message box. The window that opens rings
// it, with its answer buttons and its call buttons off, and it is answered there; the popup
// goes without answering. test01 works the program's windows with the synthetic devices;
// test02 calls from tolva-chatpeer.
#include "MainWindowTest.h"

#include "common/PeerProcess.h"
#include "common/Until.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/PopupForms.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatRemoteDesktopPanel.h"
#include "chatwindows/InvitationFrm.h"
#include "chatwindows/RemoteDesktopFrm.h"
#include "conversations/PopupForm_LookupResultFrm.h"
#include "core/GlobalClient.h"
#include "listviews/ZVS_Contacts.h"
#include "messaging/MsgBox.h"
#include "peer/AVChat.h"
#include "peer/RemoteDesktop.h"
#include "platform/Device.h"
#include "shell/PopupForm_MsgBoxFrm.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

// Windows, contact rows and request forms are found by these numeric ids, while signing in and
// starting the peer go by the account names.
constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

// Types as a user does; Chinese arrives as an input method's commit.
void TypeText(QWidget *AWidget, const QString &AText)
{
    // Each QChar is sent by itself, so the text has to stay within characters that take a single
    // UTF-16 unit.
    for (const QChar ch : AText) {
        if (ch.unicode() < 128) {
            QTest::keyClicks(AWidget, QString(ch));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QApplication::sendEvent(AWidget, &commit);
        }
    }
}

// test02's chat window on test01, in its own process, with the lines it writes.
class Caller : public PeerProcess {
public:
    // The peer gets the server's port, the name it signs in with and the id of the user whose
    // conversation it opens.
    explicit Caller(quint16 APort)
        : PeerProcess(QStringLiteral("tolva-chatpeer"),
                      {QString::number(APort), QStringLiteral("test02"), QString::number(test01)})
    {
    }
    // Remembers how much output there is already, so that WaitLine skips it. The same state lines
    // come back in every round, and an old one would otherwise satisfy a new wait.
    void Mark() { FMark = Output().size(); }
    // A whole line written since the mark.
    bool WaitLine(const QString &ALine, std::chrono::milliseconds ATimeout = 30s)
    {
        // The newlines on both sides make this a whole-line match: "call 1" is not found in "call
        // 12", nor in a line still being written. The one put before the tail lets the first line
        // after the mark match too. Output is read again at each poll.
        return Until(
            [&] { return (u'\n' + Output().mid(FMark)).contains(u'\n' + ALine + u'\n'); },
            ATimeout);
    }
    bool Command(const QByteArray &AVerb, const QString &AExpect)
    {
        // The mark has to precede the sending: a quick answer could otherwise land before it and
        // the wait would run out.
        Mark();
        Send(AVerb);
        return WaitLine(AExpect);
    }

private:
    // Offset into Output(); at zero, before the first Mark, the whole output is searched.
    qsizetype FMark = 0;
};

// The peer writes a state as the number of its enumerator, so the expected line is built from the
// same enum instead of a literal number.
QString CallLine(TChatCallPanel::TCallState AState)
{
    return QStringLiteral("call %1").arg(int(AState));
}

QString DesktopLine(TChatRemoteDesktopPanel::TRDState AState)
{
    return QStringLiteral("rd %1").arg(int(AState));
}

// What rings, and how each kind is started, seen ringing and answered.
enum class TKind { Voice, Video, Assistance };
enum class TWay { List, SearchBox, MessageBox };

const char *NameOf(TKind AKind)
{
    // Only labels for the failure trace. The last name is the fallback, so a kind added to the
    // enum needs a branch of its own here.
    return AKind == TKind::Voice ? "voice" : AKind == TKind::Video ? "video" : "assistance";
}

const char *NameOf(TWay AWay)
{
    return AWay == TWay::List ? "list" : AWay == TWay::SearchBox ? "search box" : "message box";
}

// One server lives as long as the suite, while the session, the windows and the peer process
// belong to a single test.
class MainFrmInvitations : public MainWindowTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic));
        LoginTestKit::LoadLook();
        Server = new TestServer(QStringList{QStringLiteral("--demo")});
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse order of SetUpTestSuite: the server first, the device library
        // last.
        delete Server;
        Server = nullptr;
        UnInitLibrary_RyDevice();
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Started());
        // The timings are static, so values changed by another test in the same process would
        // carry over; both are put back to their defaults.
        TChatCallPanel::Timings() = {};
        TfrmInvitation::Timings() = {};
        StartSession(Server);
        StartWindows();
        // OpenConversation casts the message box popup to TfrmPopupForm_MsgBox, so this hook has
        // to create exactly that type, and be in place before the popup is opened.
        MainFormRoutines.CreateMsgBoxPopupForm = [](QWidget *AOwner) -> QWidget * {
            return new TfrmPopupForm_MsgBox(AOwner);
        };
        SignIn(QStringLiteral("test01"));
    }

    void TearDown() override
    {
        // The peer goes first, then the windows, and the base class ends the session only when
        // they have been told to close. The hook is cleared after that.
        Peer.reset();
        PopupFormManager()->ClosePopupForms();
        CloseAllAVChatRequestForms();
        CloseAllRemoteDesktopRequestForms();
        CloseAllChatForms();
        MainWindowTest::TearDown();
        MainFormRoutines.CreateMsgBoxPopupForm = nullptr;
    }

    // Opens the conversation with test02 the way a person does from the main window.
    void OpenConversation(TWay AWay)
    {
        // A failed ASSERT in here leaves only this function; the test carries on and then fails at
        // its own wait for the chat window.
        switch (AWay) {
        case TWay::List: {
            Form->pgctrlClient->SetActivePage(Form->tbContacts);
            TRyZoneView *view = Form->zvContacts;
            TZone *zone =
                TZVS_Contacts::GetContactZone(view->Pages().Items(0)->Zones(), test02);
            ASSERT_TRUE(zone);
            // A contact in a collapsed group has no row to click, so its group is opened first.
            if (zone->ParentZone() && !zone->ParentZone()->Expanded())
                zone->ParentZone()->SetExpanded(true);
            // Paints at once instead of queueing it, so that the rectangle read below reflects the
            // expanded group.
            view->repaint();
            ASSERT_TRUE(view->isVisible());
            const QPoint at = view->ActivePage()->ClientRect(zone).center();
            // Together these give the view the sequence of a real double click: press and release,
            // the double click, and the last release.
            QTest::mouseClick(view, Qt::LeftButton, {}, at);
            QTest::mouseDClick(view, Qt::LeftButton, {}, at);
            QTest::mouseRelease(view, Qt::LeftButton, {}, at);
            break;
        }
        case TWay::SearchBox:
            QTest::mouseClick(Form->edtLookupText, Qt::LeftButton);
            TypeText(Form->edtLookupText, QStringLiteral("王芳"));
            // The result popup appears some time after the typing, and Return has to wait for it
            // to have something to open.
            ASSERT_TRUE(Until([&] { return Form->LookupPopup() != nullptr; }));
            QTest::keyClick(Form->edtLookupText, Qt::Key_Return);
            break;
        case TWay::MessageBox: {
            Form->OpenMsgBoxPopupForm();
            auto *popup = qobject_cast<TfrmPopupForm_MsgBox *>(Form->MsgBoxPopupForm());
            ASSERT_TRUE(popup);
            TRyZoneView *rows = popup->zvItems;
            // Exactly one conversation may be waiting, as the first row is taken without checking
            // whose it is.
            ASSERT_EQ(rows->GetTotalZoneCount(true), 1);
            TZone *zone = rows->LockZoneList()->Items(0);
            rows->UnLockZoneList();
            // Painting lays the rows out; the row's "打开" opens the conversation.
            rows->grab();
            // The row's rectangle is relative to the work area; the mouse functions want widget
            // coordinates.
            const QRect rect = zone->DisplayRect().translated(rows->WorkRect().topLeft());
            // Counted from the row's top right corner: a row 300 wide at the origin has right()
            // 299, giving the point (249, 14). If the row's drawing moves the link, these offsets
            // must follow.
            const QPoint link(rect.right() - 50, rect.top() + 14);
            QTest::mouseMove(rows, link);
            QTest::mouseClick(rows, Qt::LeftButton, {}, link);
            break;
        }
        }
    }

    static TestServer *Server;
    std::unique_ptr<Caller> Peer;
};

TestServer *MainFrmInvitations::Server = nullptr;

} // namespace

TEST_F(MainFrmInvitations, AnInvitationRingsInTheConversationOpenedWhileItWaits)
{
    Peer = std::make_unique<Caller>(Server->Port());
    ASSERT_TRUE(Peer->WaitFor(QStringLiteral("ready")));
    ASSERT_TRUE(Peer->Command("open", QStringLiteral("opened")));
    const auto unread = [] {
        qint32 sources = 0;
        // The call requires the sources argument; its value is not used here.
        return GlobalClient->MsgBoxManager()->GetUnReadMsgBoxItemCount(false, sources);
    };
    // Three ways by three kinds make nine rounds with the same peer and session, so each round
    // must end with no session, no chat window and nothing unread.
    for (const TWay way : {TWay::List, TWay::SearchBox, TWay::MessageBox}) {
        for (const TKind kind : {TKind::Voice, TKind::Video, TKind::Assistance}) {
            SCOPED_TRACE(std::string(NameOf(kind)) + " opened from the " + NameOf(way));
            const bool call = kind != TKind::Assistance;
            // The message box lists the conversation by a message that waits there.
            if (way == TWay::MessageBox) {
                // Sent while no chat window is open, so it stays unread. Waiting for exactly 1
                // relies on the earlier rounds having left 0.
                Peer->Send("say 在吗？");
                ASSERT_TRUE(Until([&] { return unread() == 1; }));
            }
            // This confirms only the peer's side; the popup on this side is waited for separately.
            ASSERT_TRUE(call ? Peer->Command(kind == TKind::Voice ? "voice" : "video",
                                             CallLine(TChatCallPanel::csCalling))
                             : Peer->Command("rd", DesktopLine(TChatRemoteDesktopPanel::rdsAsking)));
            QPointer<TfrmInvitation> popup;
            // The QPointer turns null when the form is destroyed, which is how the later wait
            // knows that the popup is really gone and not just hidden. The cast gives both
            // branches one pointer type.
            ASSERT_TRUE(Until([&] {
                popup = call ? static_cast<TfrmInvitation *>(FindAVChatRequestForm(test02))
                             : FindRemoteDesktopRequestForm(test02);
                return popup && popup->isVisible();
            }));

            OpenConversation(way);
            TfrmChat *form = nullptr;
            // The window can be found before its page has loaded, so both are awaited; the last
            // poll leaves form set.
            ASSERT_TRUE(Until([&] { return (form = FindChatForm(test02)) && form->PageReady(); }));
            // The window rings; its popup goes without refusing.
            EXPECT_TRUE(Until([&] { return !popup; }, 5s));
            TChatCallPanel *calls = form->CallPanel();
            TChatRemoteDesktopPanel *desktop = form->RemoteDesktopPanel();
            TRyBitBtn *accept = nullptr;
            if (call) {
                const bool video = kind == TKind::Video;
                // Looked at after the popup has gone: had its closing refused the call, the panel
                // would no longer be ringing.
                ASSERT_EQ(calls->State(), TChatCallPanel::csRinging);
                EXPECT_TRUE(calls->Ringing());
                EXPECT_EQ(form->pgctrlRight->ActivePage(),
                          form->RightPages[video ? TfrmChat::rpVideo : TfrmChat::rpVoice]);
                EXPECT_EQ((video ? calls->lblVideoText : calls->lblAudioText)->Caption(),
                          video ? QStringLiteral("对方请求与你视频通话")
                                : QStringLiteral("对方请求与你语音通话"));
                // Both call buttons are off whichever kind of call rings.
                EXPECT_FALSE(form->btnVoice->isEnabled());
                EXPECT_FALSE(form->btnVideo->isEnabled());
                accept = video ? calls->btnVideoAccept : calls->btnAudioAccept;
                EXPECT_TRUE((video ? calls->btnVideoRefuse : calls->btnAudioRefuse)->isVisible());
            } else {
                ASSERT_EQ(desktop->State(), TChatRemoteDesktopPanel::rdsAsked);
                EXPECT_EQ(form->pgctrlRight->ActivePage(),
                          form->RightPages[TfrmChat::rpRemoteDesktop]);
                EXPECT_FALSE(form->btnRemoteDesktop->isEnabled());
                accept = desktop->btnRemoteDesktopAccept;
                EXPECT_TRUE(desktop->btnRemoteDesktopRefuse->isVisible());
            }
            ASSERT_TRUE(accept->isVisible());
            // In the message box rounds opening the conversation has taken the count from 1 to 0;
            // in the others it was 0 all along.
            EXPECT_EQ(unread(), 0);

            // Answered in the window: both sides run, and 挂断 ends both.
            Peer->Mark();
            QTest::mouseClick(accept, Qt::LeftButton);
            if (call) {
                ASSERT_TRUE(Until([&] { return calls->State() == TChatCallPanel::csTalking; }));
                ASSERT_TRUE(Peer->WaitLine(CallLine(TChatCallPanel::csTalking)));
                // Marked anew before hanging up, so that only an idle line written afterwards
                // counts.
                Peer->Mark();
                QTest::mouseClick(kind == TKind::Video ? calls->btnVideoCancel
                                                       : calls->btnAudioCancel,
                                  Qt::LeftButton);
                EXPECT_TRUE(Peer->WaitLine(CallLine(TChatCallPanel::csIdle)));
            } else {
                ASSERT_TRUE(Until([&] {
                    return desktop->State() == TChatRemoteDesktopPanel::rdsRunning;
                }));
                ASSERT_TRUE(Peer->WaitLine(DesktopLine(TChatRemoteDesktopPanel::rdsRunning)));
                Peer->Mark();
                QTest::mouseClick(desktop->btnRemoteDesktopCancel, Qt::LeftButton);
                EXPECT_TRUE(Peer->WaitLine(DesktopLine(TChatRemoteDesktopPanel::rdsIdle)));
            }
            // Sessions end some time after the click, and one still alive could get in the way of
            // the next invitation.
            EXPECT_TRUE(Until([&] {
                return GlobalClient->AVChatManager()->SessionCount() == 0
                       && GlobalClient->RemoteDesktopManager()->SessionCount() == 0;
            }));
            // The next way opens the conversation afresh.
            QPointer<TfrmChat> closing = form;
            // The form may outlive close() for a while. If the next round began before it was
            // destroyed, FindChatForm could return the old window, and the invitation would not
            // ring in a popup.
            form->close();
            ASSERT_TRUE(Until([&] { return !closing; }, 5s));
        }
    }
}
