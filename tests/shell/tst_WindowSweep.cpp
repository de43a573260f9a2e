// Every window the dialog wizard opens, in every shipped theme and on a screen of twice the
// pixels, read as a person sees it: each visible label, button, check box, radio button and
// icon is measured on the window's rendered image against the surface behind it (texts
// 4.5:1, icons and large texts 3:1), each lies inside its window and each window inside the
// screen's work area. Failures are listed by theme, window and control; every window's
// shot lands in build/shots/sweep/<theme>/.
#include "LoginTestKit.h"

#include "common/ContrastRatio.h"
#include "common/SignIn.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "core/GlobalClient.h"
#include "directory/WebApps.h"
#include "dialogs/DialogForms.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/LoginErrorFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"
#include "conversations/ConversationForms.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace LoginTestKit;

namespace {

constexpr int kWait = 30000;
constexpr double kTextContrast = 4.5;
constexpr double kLargeContrast = 3.0;

// test02 manages nothing in the company group and owns a room; its address list has entries.
const QString kAccount = QStringLiteral("test02");
constexpr qint32 kSelf = 10002;
constexpr qint32 kContact = 10001;
constexpr qint32 kStranger = 10003;
constexpr qint32 kGroup = 101;
constexpr qint32 kOwnRoom = 202;

// The shipped themes in the order of the theme list: light, dark, the picture.
const char *const kThemeTags[] = {"light", "dark", "hills"};

struct TWindowCase {
    const char *Name;
    std::function<void(TDialogWizard &)> Open;
};

// What the wizard opens, with the fixture data each window needs.
const std::vector<TWindowCase> &WindowCases()
{
    static const std::vector<TWindowCase> cases = {
        {"about", [](TDialogWizard &W) { W.OpenAboutForm(); }},
        {"login-error", [](TDialogWizard &W) { W.OpenLoginErrorForm(QStringLiteral("密码错误！")); }},
        {"profile", [](TDialogWizard &W) { W.OpenUserProfileForm(QString()); }},
        {"change-password", [](TDialogWizard &W) { W.OpenChangePasswordForm(); }},
        {"config", [](TDialogWizard &W) { W.OpenConfigForm(QString()); }},
        {"device", [](TDialogWizard &W) { W.OpenDeviceForm(0); }},
        {"network", [](TDialogWizard &W) { W.OpenNetworkForm(); }},
        {"skin", [](TDialogWizard &W) { W.OpenChangeSkinForm(); }},
        {"search", [](TDialogWizard &W) { W.OpenSearchForm(0, 0); }},
        {"file-transfers", [](TDialogWizard &W) { W.OpenFileTransMngForm(); }},
        {"view-contact", [](TDialogWizard &W) { W.OpenViewContactForm(kContact, QString()); }},
        {"add-contact", [](TDialogWizard &W) { W.OpenAddContactForm(kStranger); }},
        {"join-request",
         [](TDialogWizard &W) { W.OpenJoinRequestForm(kStranger, QStringLiteral("你好")); }},
        {"join-response",
         [](TDialogWizard &W) {
             W.OpenJoinResponseForm(kStranger, QStringLiteral("不认识"), false);
         }},
        {"add-group", [](TDialogWizard &W) { W.OpenAddGroupForm(QString()); }},
        {"group-management", [](TDialogWizard &W) { W.OpenGroupMngForm(kGroup, QString()); }},
        {"view-group", [](TDialogWizard &W) { W.OpenViewGroupForm(kGroup); }},
        {"join-group",
         [](TDialogWizard &W) {
             W.OpenJoinGroupForm(kGroup, QStringLiteral("全体员工群"), gjsNeedCheck);
         }},
        {"join-group-request",
         [](TDialogWizard &W) {
             W.OpenJoinGroupRequestForm(kGroup, kStranger, QStringLiteral("让我进去"));
         }},
        {"join-group-response",
         [](TDialogWizard &W) {
             W.OpenJoinGroupResponseForm(kGroup, kStranger, QStringLiteral("不行"), false);
         }},
        {"add-room", [](TDialogWizard &W) { W.OpenAddRoomForm(QString()); }},
        {"room-management", [](TDialogWizard &W) { W.OpenRoomMngForm(kOwnRoom, QString()); }},
        {"change-room-owner", [](TDialogWizard &W) { W.OpenChangeRoomOwnerForm(kOwnRoom); }},
        {"add-webapp", [](TDialogWizard &W) { W.OpenAddWebAppForm(); }},
        {"message-manager", [](TDialogWizard &W) { W.OpenMsgMngForm(kContact, 0, 0); }},
        {"system-messages", [](TDialogWizard &W) { W.OpenSysMsgMngForm(); }},
        {"chat", [](TDialogWizard &W) { W.OpenChatForm(kContact, false); }},
        {"group", [](TDialogWizard &W) { W.OpenGroupChatForm(kGroup); }},
        {"room", [](TDialogWizard &W) { W.OpenRoomChatForm(kOwnRoom); }},
        {"my-devices", [](TDialogWizard &W) { W.OpenMyDeviceForm(); }},
    };
    return cases;
}

QString Describe(const QWidget *AControl)
{
    QString text = QString::fromLatin1(AControl->metaObject()->className());
    if (!AControl->objectName().isEmpty())
        text += u' ' + AControl->objectName();
    if (const auto *caption = qobject_cast<const TRyTextControl *>(AControl))
        text += QStringLiteral(" \"%1\"").arg(caption->Caption());
    else if (!AControl->accessibleName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(AControl->accessibleName());
    return text;
}

// The surface of a region: the mean of its most frequent colour (channels in steps of 8);
// the foreground: its pixel of highest contrast against that surface or a neighbour.
struct TMeasure {
    QColor Surface;
    QColor Ink;
    QColor Against;
    double Ratio = 21;
};

TMeasure Measure(const QImage &AImage, const QRect &ADeviceRect)
{
    const QRect area = ADeviceRect & AImage.rect();
    std::map<quint32, std::pair<int, std::array<qint64, 3>>> bins;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = AImage.pixel(x, y);
            auto &bin = bins[((qRed(px) >> 3) << 10) | ((qGreen(px) >> 3) << 5) | (qBlue(px) >> 3)];
            ++bin.first;
            bin.second[0] += qRed(px);
            bin.second[1] += qGreen(px);
            bin.second[2] += qBlue(px);
        }
    }
    TMeasure measure;
    if (bins.empty())
        return measure;
    const auto mode = std::max_element(bins.begin(), bins.end(), [](const auto &A, const auto &B) {
        return A.second.first < B.second.first;
    });
    const int n = mode->second.first;
    measure.Surface = QColor(int(mode->second.second[0] / n), int(mode->second.second[1] / n),
                             int(mode->second.second[2] / n));
    measure.Ratio = 1;
    measure.Ink = measure.Against = measure.Surface;
    // Against the surface, or against its neighbour where the foreground has an outline of
    // its own (text over a picture).
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor px = AImage.pixelColor(x, y);
            QColor against = measure.Surface;
            double ratio = ContrastRatio(px, against);
            for (const QPoint next : {QPoint(x + 1, y), QPoint(x, y + 1)}) {
                if (!area.contains(next))
                    continue;
                const QColor neighbour = AImage.pixelColor(next);
                if (const double local = ContrastRatio(px, neighbour); local > ratio) {
                    ratio = local;
                    against = neighbour;
                }
            }
            if (ratio > measure.Ratio) {
                measure.Ratio = ratio;
                measure.Ink = px;
                measure.Against = against;
            }
        }
    }
    return measure;
}

bool LargeText(const TUIFont &AFont)
{
    return AFont.Size >= 24 || ((AFont.Style & fsBold) && AFont.Size >= 19);
}

// The part of a control its foreground is drawn in, in the control's coordinates; empty for
// controls the sweep does not measure. AIcon tells that the foreground is a picture.
QRect ForegroundRect(QWidget *AControl, bool &AIcon, bool &ALarge)
{
    AIcon = false;
    ALarge = false;
    const QRect all = AControl->rect();
    if (auto *mark = qobject_cast<TRyMarkControl *>(AControl)) {
        if (mark->Caption().isEmpty())
            return {};
        ALarge = LargeText(mark->Font());
        const int left = mark->CaptionOrigin(all).x();
        return QRect(left, 0, all.width() - left, all.height());
    }
    if (auto *label = qobject_cast<TRyLabel *>(AControl)) {
        if (label->Caption().trimmed().isEmpty())
            return {};
        ALarge = LargeText(label->Font());
        const int left = label->Icon().isNull() ? 0 : TRyLabel::IconSpace;
        return QRect(left, 0, all.width() - left, all.height());
    }
    if (auto *button = qobject_cast<TRyBitBtn *>(AControl)) {
        if (button->Caption().isEmpty() && button->Icon().isNull())
            return {};
        AIcon = button->Caption().isEmpty();
        return all.adjusted(3, 3, -3, -3);
    }
    if (auto *button = qobject_cast<TRyButton *>(AControl)) {
        if (button->Caption().isEmpty())
            return {};
        return all.adjusted(3, 3, -3, -3);
    }
    if (auto *image = qobject_cast<TRyImageBox *>(AControl)) {
        // Icons only: faces, photos and pictures carry no foreground of their own.
        if (!image->HasPicture() || all.width() > 24 || all.height() > 24)
            return {};
        AIcon = true;
        return all;
    }
    return {};
}

class WindowSweep : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        LoadLook();
        Server = new TestServer({QStringLiteral("--demo")});
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Started());
        CmdLineHandled = true;
        Session = std::make_unique<LoginTestKit::Session>(Server);
        Wizard = std::make_unique<TDialogWizard>();
        DialogWizard = Wizard.get();
        RegisterChatForms(*Wizard);
        RegisterDialogForms(*Wizard);
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        RegisterLoginErrorForm(*Wizard);
        DataModule = std::make_unique<TdmMain>();
        dmMain = DataModule.get();
        Form = std::make_unique<TfrmMain>();
        SetLoginHandOver(HandOverToMainForm);
        TfrmLogin *login = Open(false);
        ASSERT_TRUE(login);
        TypeAccount(*login, kAccount);
        TypePassword(*login, QStringLiteral("tolva-demo"));
        ClickLogin(*login);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; }, kWait));
        KeepConversationWindowsApart(*Session->Client);
    }

    void TearDown() override
    {
        SetLoginHandOver(nullptr);
        Wizard->CloseAllForms();
        CloseLoginForm();
        Form.reset();
        dmMain = nullptr;
        DataModule.reset();
        DialogWizard = nullptr;
        Wizard.reset();
        Session.reset();
        SkinManager->ChangeToDefaultTheme();
    }

    QString ThemeName() const { return SkinManager->ThemeList()[size_t(GetParam())]->ThemeName(); }
    QString ThemeTag() const
    {
        const qreal scale = qApp->devicePixelRatio();
        return QString::fromLatin1(kThemeTags[size_t(GetParam())])
               + (scale > 1 ? QStringLiteral("@%1x").arg(scale) : QString());
    }

    void Shot(QWidget *AWindow, const QString &AName)
    {
        const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/sweep/") + ThemeTag()
                               + (FLiveTheme ? QStringLiteral("-live") : QString());
        QDir().mkpath(folder);
        AWindow->grab().toImage().save(folder + u'/' + AName + QStringLiteral(".png"));
    }

    // Measures every visible control of the window as it stands now.
    void SweepControls(QWidget *AWindow, const QString &AName)
    {
        QCoreApplication::processEvents();
        const QImage image = AWindow->grab().toImage();
        const qreal scale = image.devicePixelRatio();
        const QRect windowRect = AWindow->rect();
        // On a dark surface, the box a message is typed in shows its edge against the surface
        // around it (3:1). (On a light one the white field itself marks the box.)
        for (TRyRichEdit *input : AWindow->findChildren<TRyRichEdit *>()) {
            if (!DarkWindowSurface())
                break;
            QWidget *box = input->parentWidget();
            if (!input->isVisible() || input->isReadOnly() || !qobject_cast<TRyPanel *>(box)
                || Measured.contains(box))
                continue;
            Measured.insert(box);
            const auto at = [&](int AX) {
                const QPoint point = box->mapTo(AWindow, QPoint(AX, box->height() / 2));
                return image.pixelColor((QPointF(point) * scale).toPoint());
            };
            const QColor edge = at(1), around = at(-3);
            if (ContrastRatio(edge, around) < kLargeContrast)
                Fail(AName, input,
                     QStringLiteral("the field's edge %1 on %2 reads %3:1 (needs 3:1)")
                         .arg(edge.name(), around.name())
                         .arg(ContrastRatio(edge, around), 0, 'f', 1));
        }
        for (QWidget *control : AWindow->findChildren<QWidget *>()) {
            if (!control->isVisible() || control->visibleRegion().isEmpty()
                || Measured.contains(control))
                continue;
            bool icon = false, large = false;
            const QRect local = ForegroundRect(control, icon, large);
            if (local.isEmpty())
                continue;
            Measured.insert(control);
            const QRect inWindow(control->mapTo(AWindow, QPoint(0, 0)), control->size());
            if (!windowRect.contains(inWindow)) {
                Fail(AName, control,
                     QStringLiteral("lies outside its window (%1,%2 %3x%4 in %5x%6)")
                         .arg(inWindow.x())
                         .arg(inWindow.y())
                         .arg(inWindow.width())
                         .arg(inWindow.height())
                         .arg(windowRect.width())
                         .arg(windowRect.height()));
                continue;
            }
            if (!control->isEnabled())
                continue;
            const QRect shown = QRect(control->mapTo(AWindow, local.topLeft()), local.size())
                                & control->visibleRegion().boundingRect().translated(
                                    control->mapTo(AWindow, QPoint(0, 0)));
            const QRect device(qRound(shown.x() * scale), qRound(shown.y() * scale),
                               qRound(shown.width() * scale), qRound(shown.height() * scale));
            const TMeasure measure = Measure(image, device);
            const double needed = icon || large ? kLargeContrast : kTextContrast;
            if (measure.Ratio < needed)
                Fail(AName, control,
                     QStringLiteral("%1 %2 on %3 reads %4:1 (needs %5:1)")
                         .arg(icon ? QStringLiteral("icon") : QStringLiteral("text"),
                              measure.Ink.name(), measure.Against.name())
                         .arg(measure.Ratio, 0, 'f', 1)
                         .arg(needed, 0, 'f', 1));
        }
    }

    // The window on every page of its page controls, and inside the work area.
    void SweepWindow(QWidget *AWindow, const QString &AName)
    {
        const QRect area = AWindow->screen()->availableGeometry();
        if (!area.contains(AWindow->frameGeometry()))
            Failures << QStringLiteral("%1 / %2: the window (%3,%4 %5x%6) leaves the work area "
                                       "(%7x%8)")
                            .arg(ThemeTag(), AName)
                            .arg(AWindow->frameGeometry().x())
                            .arg(AWindow->frameGeometry().y())
                            .arg(AWindow->frameGeometry().width())
                            .arg(AWindow->frameGeometry().height())
                            .arg(area.width())
                            .arg(area.height());
        Measured.clear();
        Shot(AWindow, AName);
        SweepControls(AWindow, AName);
        for (TRyPageControl *pages : AWindow->findChildren<TRyPageControl *>()) {
            if (!pages->isVisible())
                continue;
            // Every page a person can reach: by its tab, or on a wizard without tabs.
            bool tabs = false;
            for (int i = 0; i < pages->PageCount(); ++i)
                tabs = tabs || pages->GetPage(i)->TabVisible();
            TRyTabSheet *active = pages->ActivePage();
            for (int i = 0; i < pages->PageCount(); ++i) {
                TRyTabSheet *page = pages->GetPage(i);
                if (page == active || (tabs && !page->TabVisible()))
                    continue;
                pages->SetActivePage(page);
                Measured.clear();
                SweepControls(AWindow, AName + QStringLiteral(" page %1").arg(i));
            }
            pages->SetActivePage(active);
        }
    }

    void Fail(const QString &AWindow, QWidget *AControl, const QString &AWhat)
    {
        Failures << QStringLiteral("%1 / %2 / %3: %4")
                        .arg(ThemeTag(), AWindow, Describe(AControl), AWhat);
    }

    // Opens the window through the wizard and sweeps it from inside its loop should it be
    // modal, then closes it.
    void SweepCase(const TWindowCase &ACase)
    {
        const QString name = QString::fromLatin1(ACase.Name);
        QSet<QWidget *> before;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                before.insert(window);
        }
        bool done = false;
        auto *timer = new QTimer(qApp);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, qApp, [&, timer] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() || before.contains(window)
                    || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
                    continue;
                timer->stop();
                if (FLiveTheme) {
                    // Opened in the default theme; the chosen one comes while it shows.
                    if (QTest::qWaitForWindowExposed(window))
                        SkinManager->ChangeSkinTheme(ThemeName());
                    QCoreApplication::processEvents();
                }
                if (!QTest::qWaitForWindowExposed(window))
                    Failures << QStringLiteral("%1 / %2: the window was never shown")
                                    .arg(ThemeTag(), name);
                SweepWindow(window, name);
                window->close();
                done = true;
                return;
            }
        });
        timer->start();
        if (FLiveTheme)
            SkinManager->ChangeToDefaultTheme();
        ACase.Open(*Wizard);
        if (!QTest::qWaitFor([&] { return done; }, kWait))
            Failures << QStringLiteral("%1 / %2: the window did not open").arg(ThemeTag(), name);
        delete timer;
    }

    static inline TestServer *Server = nullptr;
    std::unique_ptr<LoginTestKit::Session> Session;
    std::unique_ptr<TDialogWizard> Wizard;
    std::unique_ptr<TdmMain> DataModule;
    std::unique_ptr<TfrmMain> Form;
    QSet<QWidget *> Measured;
    QStringList Failures;
    bool FLiveTheme = false;
};

TEST_P(WindowSweep, EveryWindowReadsOnItsSurfaceAndFitsTheScreen)
{
    ASSERT_LT(size_t(GetParam()), SkinManager->ThemeList().size());
    SkinManager->ChangeSkinTheme(ThemeName());
    QCoreApplication::processEvents();
    SweepWindow(Form.get(), QStringLiteral("main"));
    for (const TWindowCase &windowCase : WindowCases())
        SweepCase(windowCase);
    EXPECT_TRUE(Failures.isEmpty()) << Failures.size() << " failures:\n"
                                    << qPrintable(Failures.join(u'\n'));
}

// The same with each window opened in the default theme and the theme changed while it shows:
// nothing keeps the look of the theme it was opened in.
TEST_P(WindowSweep, EveryWindowFollowsAChangeOfThemeWhileItShows)
{
    ASSERT_LT(size_t(GetParam()), SkinManager->ThemeList().size());
    FLiveTheme = true;
    for (const TWindowCase &windowCase : WindowCases())
        SweepCase(windowCase);
    EXPECT_TRUE(Failures.isEmpty()) << Failures.size() << " failures:\n"
                                    << qPrintable(Failures.join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowSweep, ::testing::Values(0, 1, 2),
                         [](const auto &AInfo) {
                             return std::string(kThemeTags[size_t(AInfo.param)]);
                         });

} // namespace
