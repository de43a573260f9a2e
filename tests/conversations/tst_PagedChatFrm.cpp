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
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/DefaultMenuPopup.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/KeyboardHome.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/PopupForms.h"
#include "UI/PopupMenu.h"
#include "UI/RichEdit.h"
#include "UI/ZoneView.h"
#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatRemoteDesktopPanel.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/SelEmotionFrm.h"
#include "chatwindows/SelFontFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/MyDevicesFrm.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>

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

// The box a person sees around a field: the panel that holds nothing but the field and draws
// its frame (the combined window's search box), else the field itself.
QWidget *DrawnBox(QWidget *AField)
{
    QWidget *parent = AField->parentWidget();
    if (!parent || parent->isWindow())
        return AField;
    const auto children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    return children.size() == 1 ? parent : AField;
}

// ---- the keys after a control ------------------------------------------------------------

// Whatever a step opens: files or folders asked for, and modal windows, each closed at once as
// a person cancels them, and counted.
class Openings {
public:
    // ACloseModals: modal windows are closed as they come (else the test acts on them).
    explicit Openings(bool ACloseModals = true)
        : FFiles(TChatInput::ChooseFiles()), FFolder(TChatTransfersPanel::ChooseFolder())
    {
        TChatInput::ChooseFiles() = [this](QWidget *, const QString &, int) {
            ++Asked;
            return QStringList();
        };
        TChatTransfersPanel::ChooseFolder() = [this](QWidget *, const QString &) {
            ++Asked;
            return QString();
        };
        FPoll.setInterval(5);
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                Windows << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        if (ACloseModals)
            FPoll.start();
    }
    ~Openings()
    {
        TChatInput::ChooseFiles() = FFiles;
        TChatTransfersPanel::ChooseFolder() = FFolder;
    }
    int Count() const { return Asked + int(Windows.size()); }

    int Asked = 0;
    QStringList Windows;

private:
    TChatInput::TChooseFiles FFiles;
    TChatTransfersPanel::TChooseFolder FFolder;
    QTimer FPoll;
};

// The controls of the kinds that never keep the keys: buttons and tool buttons (and their
// arrows), lists, tab strips, drop-down lists, check boxes.
bool IsControl(const QWidget *AWidget)
{
    return qobject_cast<const TRyBaseButton *>(AWidget)
           || qobject_cast<const TRyZoneView *>(AWidget)
           || qobject_cast<const TRyPageControl *>(AWidget)
           || qobject_cast<const TRyComboBox *>(AWidget)
           || qobject_cast<const TRyMarkControl *>(AWidget);
}

// A point of the control where a click reaches the control itself, in its own coordinates;
// none while the window shows no part of it.
std::optional<QPoint> PointOn(QWidget *AControl)
{
    QWidget *window = AControl->window();
    if (!AControl->isVisible() || !AControl->isEnabled())
        return std::nullopt;
    const QRect shown =
        QRect(AControl->mapTo(window, QPoint()), AControl->size()) & window->rect();
    const auto hits = [&](QPoint AAt) {
        QWidget *hit = window->childAt(AAt);
        // Inside the control, nothing that is a control of its own or takes a click's focus
        // (a page's view or field).
        for (; hit && hit != AControl; hit = hit->parentWidget())
            if (IsControl(hit) || (hit->focusPolicy() & Qt::ClickFocus))
                return false;
        return hit == AControl;
    };
    if (shown.isEmpty())
        return std::nullopt;
    if (hits(shown.center()))
        return AControl->mapFrom(window, shown.center());
    for (int y = shown.top() + 2; y < shown.bottom(); y += 4)
        for (int x = shown.left() + 2; x < shown.right(); x += 4)
            if (hits(QPoint(x, y)))
                return AControl->mapFrom(window, QPoint(x, y));
    return std::nullopt;
}

// A name for a control in the table: its accessible name, else its object name or kind.
QString NameOf(const QWidget *AControl)
{
    if (const auto *tabs = qobject_cast<const TRyPageControl *>(AControl);
        tabs && tabs->accessibleName().isEmpty())
        return QStringLiteral("页签 ")
               + (tabs->ActivePage() ? tabs->ActivePage()->Caption() : QString());
    if (!AControl->accessibleName().isEmpty())
        return AControl->accessibleName();
    if (!AControl->objectName().isEmpty())
        return AControl->objectName();
    if (const auto *button = qobject_cast<const TRyBaseButton *>(AControl);
        button && !button->Caption().isEmpty())
        return button->Caption();
    if (!AControl->toolTip().isEmpty())
        return AControl->toolTip();
    return QString::fromLatin1(AControl->metaObject()->className());
}

// The menu that shows now (a menu shows as the click that opens it ends), or none.
TRyPopupMenuForm *ShownMenu()
{
    QCoreApplication::processEvents();
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TRyPopupMenuForm *>(window);
            form && form->isVisible() && !form->ParentMenuForm())
            return form;
    return nullptr;
}

// Clicks the menu's item of that text where the menu shows it, as a person picks it.
bool ChooseFromMenu(TRyPopupMenuForm *AMenu, const QString &AText)
{
    auto *menu = qobject_cast<TfrmPopupForm_DefaultMenu *>(AMenu);
    if (!menu)
        return false;
    for (int y = 2; y < menu->height(); y += 4) {
        QAction *item = nullptr;
        QRect rect;
        const QPoint global = menu->mapToGlobal(QPoint(menu->width() / 2, y));
        menu->QueryHitMenuItem(global, item, rect);
        if (item && item->text() == AText) {
            const QPoint at = menu->mapFromGlobal(rect.center());
            QTest::mouseMove(menu->windowHandle(), at);
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

// A call or a request for assistance a row started, ended by its own button as the person
// ends it before going on.
void EndSessions(TfrmChat *AChat)
{
    TChatCallPanel *call = AChat->CallPanel();
    if (call->State() != TChatCallPanel::csIdle)
        (call->VideoCall() ? call->btnVideoCancel : call->btnAudioCancel)->Click();
    TChatRemoteDesktopPanel *assistance = AChat->RemoteDesktopPanel();
    if (assistance->State() != TChatRemoteDesktopPanel::rdsIdle)
        assistance->btnRemoteDesktopCancel->Click();
}

// A use of a control: what the person does with it, the window's keys then go on.
struct TUse {
    QString Name;
    std::function<void()> Do;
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
        // Keys that reach a button instead of the field would press it.
        Openings opened;
        for (const TField &field : AFields) {
            SCOPED_TRACE(field.Name);
            ASSERT_TRUE(field.Box->isVisible());
            // In the middle, and on the very edge of the box a person sees (its frame).
            QWidget *box = DrawnBox(field.Box);
            // Its left end too, where the search box draws its magnifier.
            for (const QPoint at : {field.Box->mapTo(box, field.Box->rect().center()),
                                    QPoint(1, 1), QPoint(12, box->height() / 2),
                                    QPoint(box->width() - 2, box->height() - 2)}) {
                Clear(field.Box);
                Clear(AInput);
                ClickAndType(box, at);
                EXPECT_EQ(TextOf(field.Box), Typed) << at.x() << "," << at.y();
                EXPECT_EQ(opened.Count(), 0) << qPrintable(opened.Windows.join(u' '));
                if (field.Box != AInput) {
                    EXPECT_EQ(TextOf(AInput), QString()) << at.x() << "," << at.y();
                }
            }
            Shot(AForm->window(), QStringLiteral("keys-%1-%2")
                                      .arg(QLatin1String(AWindow), QLatin1String(field.Name)));
        }
    }

    // The table of the controls: every control of the kinds of AArea (the window, or the
    // conversation hosted in it) that shows, clicked where the pointer is, and each menu it
    // opens closed by Esc or a choice; then keys typed. The keys reach the input box and open
    // nothing (Space or Return on a file button would ask for a file). Controls that show only
    // once another was used (a right page's) are walked after the first round. AExcept: the
    // window's own close; AAfterEach ends what a row started and the person would end before
    // going on (a call, a request for assistance).
    void ExpectControlsGiveBackTheKeys(const char *AWindow, QWidget *AArea, QWidget *AInput,
                                       const QList<QWidget *> &AExcept,
                                       const std::function<void()> &AAfterEach = nullptr)
    {
        SCOPED_TRACE(AWindow);
        QWidget *window = AArea->window();
        ASSERT_TRUE(Activate(window));
        FAfterEach = AAfterEach;
        const auto forget = qScopeGuard([this] { FAfterEach = nullptr; });
        Openings opened;
        QSet<const QWidget *> done;
        // Rounds until one finds nothing new: a use may show controls (a right page's) or
        // enable them again (a call's end enables the call buttons).
        for (qsizetype before = -1; before != done.size();) {
            before = done.size();
            QList<QPointer<QWidget>> controls;
            for (QWidget *widget : AArea->findChildren<QWidget *>())
                if (IsControl(widget) && !AExcept.contains(widget) && !done.contains(widget))
                    controls << widget;
            // Tab strips last: a tab clicked shows another page, whose controls the next
            // round walks.
            std::stable_partition(controls.begin(), controls.end(), [](const QWidget *AControl) {
                return !qobject_cast<const TRyPageControl *>(AControl);
            });
            for (const QPointer<QWidget> &control : controls) {
                const std::optional<QPoint> at = control ? PointOn(control) : std::nullopt;
                if (!at) {
                    if (control && control->isVisible())
                        std::printf("focus table: %s | (not reached: %s%s)\n", AWindow,
                                    qPrintable(NameOf(control)),
                                    control->isEnabled() ? "" : ", disabled");
                    continue;
                }
                done.insert(control);
                const QString name = NameOf(control);
                auto *drop = qobject_cast<TRyDropDownButton *>(control.data());
                // A drop-down button's own part, left of its arrow.
                const QPoint own =
                    drop ? QPoint(std::min(at->x(), drop->width() - drop->DropDownWidth() - 3),
                                  at->y())
                         : *at;
                Use(AWindow, window, AInput, opened, {name, [control, own] {
                                                          if (control)
                                                              Click(control, own);
                                                      }});
                if (!drop)
                    continue;
                const QPoint arrow(drop->width() - drop->DropDownWidth() / 2 - 1,
                                   drop->height() / 2);
                Use(AWindow, window, AInput, opened,
                    {name + QStringLiteral(" ▾ Esc"), [control, arrow, window] {
                         if (!control)
                             return;
                         Click(control, arrow);
                         if (ShownMenu())
                             QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
                     }});
                // A choice that leaves the window as it is: the send button's keys.
                Use(AWindow, window, AInput, opened,
                    {name + QStringLiteral(" ▾ 按Enter键发送"), [control, arrow, window] {
                         if (!control)
                             return;
                         Click(control, arrow);
                         TRyPopupMenuForm *shown = ShownMenu();
                         if (shown && !ChooseFromMenu(shown, QStringLiteral("按Enter键发送")))
                             QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
                     }});
            }
        }
        // The input box's own menu, closed by Esc and by a choice.
        const auto menu = [AInput] {
            const QPoint at = AInput->mapTo(AInput->window(), AInput->rect().center());
            QTest::mouseClick(AInput->window()->windowHandle(), Qt::RightButton, {}, at);
            return ShownMenu();
        };
        Use(AWindow, window, AInput, opened, {QStringLiteral("输入框菜单 Esc"), [menu, window] {
                                                  if (menu())
                                                      QTest::keyClick(window->windowHandle(),
                                                                      Qt::Key_Escape);
                                              }});
        Use(AWindow, window, AInput, opened,
            {QStringLiteral("输入框菜单 全选"), [menu] {
                 TRyPopupMenuForm *shown = menu();
                 ASSERT_TRUE(shown);
                 EXPECT_TRUE(ChooseFromMenu(shown, QStringLiteral("全选")));
             }});
        std::printf("focus table: %s, %d controls\n", AWindow, int(done.size()));
    }

    // One row: the keys start in the input box, as after a click into it; the control is
    // used; a window it opened is closed as the person closes it when done with it; then the
    // person types.
    void Use(const char *AWindowName, QWidget *AWindow, QWidget *AInput, Openings &AOpened,
             const TUse &AUse)
    {
        const auto after = qScopeGuard([this] {
            if (FAfterEach)
                FAfterEach();
        });
        SCOPED_TRACE(AUse.Name.toStdString());
        std::printf("focus table: %s | %s\n", AWindowName, qPrintable(AUse.Name));
        Clear(AInput);
        Click(AInput, AInput->rect().center());
        QList<QWidget *> before;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                before << top;
        QList<QWidget *> fields;
        for (QWidget *field : AWindow->findChildren<QWidget *>())
            if (field->isVisible() && KeyboardHome::TakesText(field))
                fields << field;
        AUse.Do();
        QCoreApplication::processEvents();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !before.contains(top) && top != AWindow
                && !qobject_cast<TRyBasePopupForm *>(top)) {
                AOpened.Windows << QString::fromLatin1(top->metaObject()->className());
                top->close();
            }
        }
        if (QApplication::activeWindow() != AWindow) {
            ASSERT_TRUE(Activate(AWindow));
        }
        const int opened = AOpened.Count();
        QWidget *keys = QApplication::focusWidget();
        // A control that opens a field to type into (查找聊天记录's search box) gives it the
        // keys: that field is where the letters go.
        QWidget *field = AInput;
        if (keys && keys->isVisible() && KeyboardHome::TakesText(keys) && !fields.contains(keys)
            && AInput->window()->isAncestorOf(keys)) {
            field = keys;
            Clear(field);
            std::printf("focus table: %s | %s opens %s\n", AWindowName, qPrintable(AUse.Name),
                        qPrintable(NameOf(keys)));
        }
        Type(AWindow);
        EXPECT_EQ(TextOf(field), Typed)
            << "the keys were on " << (keys ? qPrintable(NameOf(keys)) : "nothing");
        QTest::keyClick(AWindow->windowHandle(), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(AOpened.Count(), opened)
            << "the keys opened " << qPrintable(AOpened.Windows.join(u' '));
        PopupFormManager()->ClosePopupForms();
    }

    std::function<void()> FAfterEach;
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

// No control of a conversation window keeps the keys: every button, tool button and arrow,
// list, tab strip and menu of each kind of window, used as a person uses it, leaves what is
// typed next in the input box, and Space or Return then opens nothing. In the combined window
// (the program's default) and in windows of their own.
TEST_F(ConversationWindows, NoControlKeepsTheKeys)
{
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    OpenChatForm(test01, false);
    TfrmChat *hosted = Ready(FindChatForm(test01));
    ASSERT_NE(hosted, nullptr);
    TfrmChatPageControl *host = CombinedChat::HostOf(hosted);
    ASSERT_NE(host, nullptr);
    ExpectControlsGiveBackTheKeys("combined", host, hosted->edtInputBox, {hosted->btnClose},
                                  [hosted] { EndSessions(hosted); });
    ClosePageControlForms();
    CloseAllChatForms();

    Client->Config()->ChatOptions()->SetShowCombineChatFrm(false);
    KeepConversationWindowsApart(*Client);
    OpenChatForm(test01, false);
    TfrmChat *chat = Ready(FindChatForm(test01));
    ASSERT_NE(chat, nullptr);
    ExpectControlsGiveBackTheKeys("one-to-one", chat, chat->edtInputBox, {chat->btnClose},
                                  [chat] { EndSessions(chat); });
    CloseAllChatForms();

    for (const bool room : {false, true}) {
        room ? OpenRoomChatForm(room201) : OpenGroupChatForm(group102);
        TfrmTeamChat *team =
            Ready<TfrmTeamChat>(room ? static_cast<TfrmTeamChat *>(FindRoomChatForm(room201))
                                     : FindGroupChatForm(group102));
        ASSERT_NE(team, nullptr);
        ExpectControlsGiveBackTheKeys(room ? "room" : "group", team, team->edtInputBox,
                                      {team->btnClose});
        room ? CloseAllRoomChatForms() : CloseAllGroupChatForms();
    }

    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(page.Begin());
    ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(page.Id); }));
    OpenWebVisitorChatForm(page.Id);
    TfrmWebVisitorChat *visitor = Ready(FindWebVisitorChatForm(page.Id));
    ASSERT_NE(visitor, nullptr);
    ExpectControlsGiveBackTheKeys("visitor", visitor, visitor->edtInputBox, {visitor->btnClose});

    const qint32 entry =
        Client->AddressListManager()->FindItemByActualName(QStringLiteral("陈经理"), 0)->ItemId();
    OpenSMSChatForm(entry);
    TfrmSMSChat *sms = Ready(FindSMSChatForm(entry));
    ASSERT_NE(sms, nullptr);
    ExpectControlsGiveBackTheKeys("sms", sms, sms->edtInputBox, {sms->btnClose});

    OpenMyDeviceForm();
    TfrmMyDevice *device = Ready(FindMyDeviceForm());
    ASSERT_NE(device, nullptr);
    ExpectControlsGiveBackTheKeys("device", device, device->edtInputBox, {device->btnClose});
}

// The tool bar's pickers, as a person meets them in the combined window and in a window of its
// own. While the font picker shows, what is typed goes into the input box. The emotion
// manager, opened from the emotion picker and cancelled, gives the person back the picker as
// it was (its page, its place) and the keys to the input box: Return then sends what was
// typed instead of asking for a file.
TEST_F(ConversationWindows, AfterThePickersAndTheEmotionManagerTheKeysAreTheInputBoxs)
{
    Client->Config()->ChatOptions()->SetSendMsgKey(skEnter);
    for (const bool combined : {true, false}) {
        SCOPED_TRACE(combined ? "combined" : "own");
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        OpenChatForm(test01, false);
        TfrmChat *chat = Ready(FindChatForm(test01));
        ASSERT_NE(chat, nullptr);
        QWidget *window = chat->window();
        ASSERT_EQ(window != chat, combined);
        ASSERT_TRUE(Activate(window));
        Openings opened(false);
        const auto shown = [](auto *AKind) {
            using TKind = std::remove_pointer_t<decltype(AKind)>;
            TKind *found = nullptr;
            Until([&] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *picker = qobject_cast<TKind *>(top); picker && picker->isVisible())
                        found = picker;
                return found != nullptr;
            });
            return found;
        };

        // The conversation's record open beside it, as the person looks something up.
        Click(chat->btnChatLogs, chat->btnChatLogs->rect().center());
        ASSERT_TRUE(Until([&] { return chat->RightPages[TfrmChat::rpChatLogs]->isVisible(); }));
        Clear(chat->edtInputBox);
        Click(chat->edtInputBox, chat->edtInputBox->rect().center());
        Click(chat->btnFont, chat->btnFont->rect().center());
        TfrmSelFont *font = shown(static_cast<TfrmSelFont *>(nullptr));
        ASSERT_NE(font, nullptr);
        Type(window);
        EXPECT_EQ(TextOf(chat->edtInputBox), Typed) << "typed while the font picker shows";
        PopupFormManager()->ClosePopupForms();

        Click(chat->btnEmotion, chat->btnEmotion->rect().center());
        QPointer<TfrmSelEmotion> picker = shown(static_cast<TfrmSelEmotion *>(nullptr));
        ASSERT_FALSE(picker.isNull());
        TRyPageControl *pages = picker->pgctrlClient;
        ASSERT_TRUE(Until([&] {
            pages->LayoutHead();
            return !pages->AttachBtnRect().isEmpty();
        }));
        const QPoint place = picker->pos();
        TRyTabSheet *page = pages->ActivePage();
        const int count = pages->PageCount();
        bool managed = false;
        WhenModal([&](QWidget *AManager) {
            managed = true;
            Shot(AManager,
                 QStringLiteral("emotion-manager-over-%1").arg(combined ? "combined" : "own"));
            QTest::keyClick(AManager->focusWidget() ? AManager->focusWidget() : AManager,
                            Qt::Key_Escape);
        });
        const QPoint attach = pages->mapTo(picker, pages->AttachBtnRect().center());
        QTest::mouseMove(picker->windowHandle(), attach);
        QTest::mouseClick(picker->windowHandle(), Qt::LeftButton, {}, attach);
        ASSERT_TRUE(managed);
        EXPECT_TRUE(Until([&] { return picker && picker->isVisible(); }))
            << "cancelled, the manager leaves the picker";
        if (picker) {
            EXPECT_EQ(picker->pos(), place);
            EXPECT_EQ(pages->ActivePage(), page);
            EXPECT_EQ(pages->PageCount(), count);
        }
        Type(window);
        EXPECT_EQ(TextOf(chat->edtInputBox), Typed + Typed) << "typed after the manager";
        Shot(window,
             QStringLiteral("after-emotion-manager-%1").arg(combined ? "combined" : "own"));
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        EXPECT_TRUE(Until([&] { return TextOf(chat->edtInputBox).isEmpty(); }, 5s))
            << "Return sends";
        EXPECT_EQ(opened.Count(), 0) << qPrintable(opened.Windows.join(u' '));
        PopupFormManager()->ClosePopupForms();
        if (combined)
            ClosePageControlForms();
        CloseAllChatForms();
    }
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
