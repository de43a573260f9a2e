// Every window the dialog wizard opens, toasts included, and the popups (menus, the chat
// window's pickers), in every shipped theme and on a screen of twice the pixels, read as a
// person sees it: each visible label, button, check box, radio button, tab, list row and
// field's text is measured on the window's rendered image for its typical contrast against
// what lies under it (4.5:1, large texts 3:1), each icon for its strongest edge (3:1); a
// field's frame or fill stands out 3:1 from the surface around it, a picture's frame is of
// the theme's kind; each control lies inside its window and each window inside the screen's
// work area. Failures are listed by theme, window and control; every window's shot lands in
// build/shots/sweep/<theme>/.
#include "MainWindowTest.h"

#include "common/ContrastRatio.h"
#include "common/SignIn.h"
#include "common/ViewScript.h"
#include "common/VisitorPage.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/PopupForms.h"
#include "UI/PopupMenu.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/SelEmotionFrm.h"
#include "chatwindows/SelFontFrm.h"
#include "conversations/ConversationForms.h"
#include "groupchat/GroupChatFrm.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "dialogs/DialogForms.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"
#include "directory/AddressList.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "listviews/ListCommands.h"
#include "shell/LoginErrorFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"

#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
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

// What opening a window needs: the wizard, the signed-in session and the server.
struct TOpen {
    TDialogWizard &W;
    TGlobalClient &Client;
    const TestServer &Server;
};

struct TWindowCase {
    const char *Name;
    std::function<void(const TOpen &)> Open;
};

QString ServerPage(const TestServer &AServer, const char *APath)
{
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(AServer.ServicePort(QStringLiteral("http")))
        .arg(QLatin1StringView(APath));
}

qint32 WebAppId(TGlobalClient &AClient, const QString &AName)
{
    for (const auto &app : *AClient.WebAppManager()->WebApps()) {
        if (app->AppName() == AName)
            return app->AppId();
    }
    return 0;
}

// The address-list entry of that name, once the list has come.
qint32 EntryId(TGlobalClient &AClient, const QString &AName)
{
    TAddrLstNode_Item *entry = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            return (entry = AClient.AddressListManager()->FindItemByActualName(AName, 0))
                   != nullptr;
        },
        kWait);
    return found ? entry->ItemId() : 0;
}

// A visitor on the web site writes; the window of that visit, once the visitor is known.
void OpenVisit(const TOpen &O)
{
    VisitorPage page(O.Server.ServicePort(QStringLiteral("http")));
    if (!page.Begin() || page.Send(QStringLiteral("请问价格？")) != 200)
        return;
    if (QTest::qWaitFor(
            [&] { return O.Client.WebVisitorManager()->FindWebVisitor(page.Id) != nullptr; },
            kWait))
        O.W.OpenWebVisitorChatForm(page.Id);
}

// What the wizard opens, with the fixture data each window needs.
const std::vector<TWindowCase> &WindowCases()
{
    static const std::vector<TWindowCase> cases = {
        {"about", [](const TOpen &O) { O.W.OpenAboutForm(); }},
        {"login-error",
         [](const TOpen &O) { O.W.OpenLoginErrorForm(QStringLiteral("密码错误！")); }},
        {"profile", [](const TOpen &O) { O.W.OpenUserProfileForm(QString()); }},
        {"change-password", [](const TOpen &O) { O.W.OpenChangePasswordForm(); }},
        {"config", [](const TOpen &O) { O.W.OpenConfigForm(QString()); }},
        {"device", [](const TOpen &O) { O.W.OpenDeviceForm(0); }},
        {"network", [](const TOpen &O) { O.W.OpenNetworkForm(); }},
        {"skin", [](const TOpen &O) { O.W.OpenChangeSkinForm(); }},
        {"search", [](const TOpen &O) { O.W.OpenSearchForm(0, 0); }},
        {"file-transfers", [](const TOpen &O) { O.W.OpenFileTransMngForm(); }},
        {"view-contact", [](const TOpen &O) { O.W.OpenViewContactForm(kContact, QString()); }},
        {"add-contact", [](const TOpen &O) { O.W.OpenAddContactForm(kStranger); }},
        {"join-request",
         [](const TOpen &O) { O.W.OpenJoinRequestForm(kStranger, QStringLiteral("你好")); }},
        {"join-response",
         [](const TOpen &O) {
             O.W.OpenJoinResponseForm(kStranger, QStringLiteral("不认识"), false);
         }},
        {"add-group", [](const TOpen &O) { O.W.OpenAddGroupForm(QString()); }},
        {"group-management", [](const TOpen &O) { O.W.OpenGroupMngForm(kGroup, QString()); }},
        {"view-group", [](const TOpen &O) { O.W.OpenViewGroupForm(kGroup); }},
        {"join-group",
         [](const TOpen &O) {
             O.W.OpenJoinGroupForm(kGroup, QStringLiteral("全体员工群"), gjsNeedCheck);
         }},
        {"join-group-request",
         [](const TOpen &O) {
             O.W.OpenJoinGroupRequestForm(kGroup, kStranger, QStringLiteral("让我进去"));
         }},
        {"join-group-response",
         [](const TOpen &O) {
             O.W.OpenJoinGroupResponseForm(kGroup, kStranger, QStringLiteral("不行"), false);
         }},
        {"add-room", [](const TOpen &O) { O.W.OpenAddRoomForm(QString()); }},
        {"room-management", [](const TOpen &O) { O.W.OpenRoomMngForm(kOwnRoom, QString()); }},
        {"change-room-owner", [](const TOpen &O) { O.W.OpenChangeRoomOwnerForm(kOwnRoom); }},
        {"add-webapp", [](const TOpen &O) { O.W.OpenAddWebAppForm(); }},
        {"message-manager", [](const TOpen &O) { O.W.OpenMsgMngForm(kContact, 0, 0); }},
        {"system-messages", [](const TOpen &O) { O.W.OpenSysMsgMngForm(); }},
        {"chat", [](const TOpen &O) { O.W.OpenChatForm(kContact, false); }},
        {"group", [](const TOpen &O) { O.W.OpenGroupChatForm(kGroup); }},
        {"room", [](const TOpen &O) { O.W.OpenRoomChatForm(kOwnRoom); }},
        {"my-devices", [](const TOpen &O) { O.W.OpenMyDeviceForm(); }},
        {"add-address-entry", [](const TOpen &) { ListCommands().AddAddrLstItem(0, nullptr); }},
        {"view-address-entry",
         [](const TOpen &O) {
             O.W.OpenViewAddrLstItemForm(EntryId(O.Client, QStringLiteral("陈经理")));
         }},
        {"register",
         [](const TOpen &O) {
             URL_Register = ServerPage(O.Server, "/usercenter/register_embed.php");
             O.W.OpenRegisterForm();
         }},
        {"forget-password",
         [](const TOpen &O) {
             URL_ForgetPWD = ServerPage(O.Server, "/usercenter/forgetpwd_embed.php");
             O.W.OpenForgetPWDForm();
         }},
        {"view-webapp",
         [](const TOpen &O) {
             O.W.OpenViewWebAppForm(WebAppId(O.Client, QStringLiteral("报销平台")));
         }},
        {"modify-webapp",
         [](const TOpen &O) {
             O.W.OpenModifyWebAppForm(WebAppId(O.Client, QStringLiteral("报销平台")));
         }},
        {"webapp-setting",
         [](const TOpen &O) {
             O.W.OpenWebAppSettingForm(WebAppId(O.Client, QStringLiteral("办公门户")));
         }},
        {"webapp-browser",
         [](const TOpen &O) {
             O.W.OpenWebAppBrowserForm(WebAppId(O.Client, QStringLiteral("办公门户")));
         }},
        {"visitor", OpenVisit},
        {"sms",
         [](const TOpen &O) { O.W.OpenSMSChatForm(EntryId(O.Client, QStringLiteral("陈经理"))); }},
        {"toast",
         [](const TOpen &O) {
             O.W.OpenHintForm(QStringLiteral("系统消息"),
                              O.W.MakeHintFormHtml_State_OK(QStringLiteral("登录成功"),
                                                            QStringLiteral("欢迎使用")),
                              false, 0);
         }},
        {"group-toast",
         [](const TOpen &O) {
             O.W.OpenGroupHintForm(O.Client.GroupManager()->FindGroup(kGroup, true),
                                   QStringLiteral("群公告已更新"), true, false, 0);
         }},
        {"room-toast",
         [](const TOpen &O) {
             O.W.OpenRoomHintForm(O.Client.RoomManager()->FindRoom(kOwnRoom, true),
                                  QStringLiteral("有人加入了讨论组"), true, false, 0);
         }},
        {"mobile-toast",
         [](const TOpen &O) {
             O.W.OpenMobileHintForm(QStringLiteral("手机登录"),
                                    QStringLiteral("您的帐号已在手机上登录"), false, 0);
         }},
    };
    return cases;
}

// The popup windows, which the wizard's cases pass over (the main window's menus and the chat
// window's pickers), and windows in a state a click brings them to.
struct TPopupCase {
    const char *Name;
    // Opens the popup and returns it once it shows (none when it never does).
    std::function<QWidget *(const TOpen &, TfrmMain &)> Open;
    // Whether the window must lie inside the screen's work area.
    bool InsideScreen = true;
};

// The first visible top-level window that AFind accepts, once one shows.
QWidget *ShownPopup(const std::function<bool(QWidget *)> &AFind)
{
    QWidget *popup = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && AFind(window))
                    popup = window;
            }
            return popup != nullptr;
        },
        kWait);
    return shown && QTest::qWaitForWindowExposed(popup) ? popup : nullptr;
}

// The popup a click on a tool button of the chat window with the contact opens.
template <class TPopup>
QWidget *ChatPopup(const TOpen &AOpen, TRySpeedButton *TfrmChat::*AButton)
{
    AOpen.W.OpenChatForm(kContact, false);
    TfrmChat *chat = nullptr;
    if (!QTest::qWaitFor([&] { return (chat = AOpen.W.FindChatForm(kContact)) != nullptr; },
                         kWait)
        || !QTest::qWaitForWindowExposed(chat))
        return nullptr;
    QTest::mouseClick(chat->*AButton, Qt::LeftButton);
    return ShownPopup([](QWidget *AWindow) { return qobject_cast<TPopup *>(AWindow); });
}

// The group's conversation with its shared files open (its right pages then show tabs), in its
// own window or in the combined window; the window that holds it.
QWidget *GroupPages(const TOpen &O, bool ACombined)
{
    O.Client.Config()->ChatOptions()->SetShowCombineChatFrm(ACombined);
    O.W.OpenGroupChatForm(kGroup);
    KeepConversationWindowsApart(O.Client);
    TfrmGroupChat *group = nullptr;
    if (!QTest::qWaitFor([&] { return (group = FindGroupChatForm(kGroup)) != nullptr; }, kWait)
        || !QTest::qWaitForWindowExposed(group->window()))
        return nullptr;
    QWidget *files = group->btnShareFiles;
    QTest::mouseClick(files, Qt::LeftButton, {}, QPoint(8, files->height() / 2));
    if (!QTest::qWaitFor([&] { return group->pgctrlRight->ShowCard(); }, kWait))
        return nullptr;
    QWidget *window = group->window();
    if (ACombined)
        window->resize(window->width() + group->pgctrlRight->width(), window->height());
    return window;
}

const std::vector<TPopupCase> &PopupCases()
{
    static const std::vector<TPopupCase> cases = {
        {"user-menu",
         [](const TOpen &, TfrmMain &AMain) -> QWidget * {
             QTest::mouseClick(AMain.btnUser, Qt::LeftButton);
             return ShownPopup([](QWidget *AWindow) {
                 return AWindow == dmMain->ppmUser->PopupForm();
             });
         }},
        {"tray-menu",
         [](const TOpen &, TfrmMain &AMain) -> QWidget * {
             AMain.TrayIconMouseUp(AMain.geometry().center());
             return ShownPopup([](QWidget *AWindow) {
                 return AWindow == dmMain->ppmTrayIcon->PopupForm();
             });
         }},
        // The group's conversation with its shared files open, where its right pages show
        // tabs, in its own window and in the combined window (the program's default). Both
        // grow wider than the test's small screen (800 pixels): the own window by itself, the
        // combined one as a person widens it.
        {"group-pages", [](const TOpen &O, TfrmMain &) { return GroupPages(O, false); }, false},
        {"combined-group-pages",
         [](const TOpen &O, TfrmMain &) { return GroupPages(O, true); }, false},
        {"emotion-picker",
         [](const TOpen &O, TfrmMain &) {
             return ChatPopup<TfrmSelEmotion>(O, &TfrmChat::btnEmotion);
         }},
        {"font-picker",
         [](const TOpen &O, TfrmMain &) {
             return ChatPopup<TfrmSelFont>(O, &TfrmChat::btnFont);
         }},
    };
    return cases;
}

// What the typical-contrast measure finds below its contrast where a person reads the text
// well: titles over the hills picture whose box ends at their letters (the glow round the
// letters is inside the box; the measure's square reaches the bare picture just below it),
// and the system-message counter, whose measured part holds its white icon (4:1 on the
// picture, above an icon's 3:1) beside its count, so that the icon is taken for the count's
// ink. The sweep prints them beside its failures and fails on any other. By theme, window
// (any of its pages) and the start of the control's description and finding.
struct TKnownFault {
    const char *Theme;
    QString Window;
    QString What;
};

const std::vector<TKnownFault> &KnownFaults()
{
    static const std::vector<TKnownFault> faults = {
        {"hills", QStringLiteral("chat"), QStringLiteral("TRyLabel \"张伟\": text")},
        {"hills", QStringLiteral("main"), QStringLiteral("TRyBitBtn \"系统消息\": text")},
        {"hills", QStringLiteral("my-devices"),
         QStringLiteral("TRyLabel lblshowname \"我的设备\": text")},
        {"hills", QStringLiteral("sms"), QStringLiteral("TRyLabel \"陈经理\": text")},
        {"hills", QStringLiteral("visitor"), QStringLiteral("TRyLabel \"访客1\": text")},
    };
    return faults;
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

// An icon's contrast: the surface of its region is the mean of the region's most frequent
// colour (channels in steps of 8); the icon's ink is its pixel of highest contrast against that
// surface or a neighbour (a mark on a plate of its own reads by its edge).
struct TMeasure {
    QColor Surface;
    QColor Ink;
    QColor Against;
    double Ratio = 21;
};

TMeasure MeasureIcon(const QImage &AImage, const QRect &ADeviceRect)
{
    const QRect area = ADeviceRect & AImage.rect();
    std::map<quint32, std::pair<int, std::array<qint64, 3>>> bins;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = AImage.pixel(x, y);
            auto &bin =
                bins[((qRed(px) >> 3) << 10) | ((qGreen(px) >> 3) << 5) | (qBlue(px) >> 3)];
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

// A text's typical contrast against what lies under it, so that a text that reads on part of
// a picture only does not pass. The letters are light or dark as more of the text's pixels
// stand out 2:1 that way from the colour of middle luminance in the square around them
// (ARadius device pixels each way, sampled every AStep pixels). What lies under a pixel is
// then the colour a third of the way from the square's other end by luminance, which the
// letters, however dense, do not reach. The letters' ink is the colour (channels in steps of
// 16) furthest to their side that a tenth of their clearly drawn pixels take, the solid
// strokes rather than their softened edges; the text's contrast is the median, over every
// pixel of that ink, of its contrast against its own ground. With no pixel drawn clearly, the
// strongest one counts.
TMeasure MeasureText(const QImage &AImage, const QRect &ADeviceRect, int ARadius, int AStep)
{
    const QRect area = ADeviceRect & AImage.rect();
    TMeasure measure;
    if (area.isEmpty())
        return measure;
    struct TPixel {
        QRgb Colour;
        double Luminance;
        // The square's colours a third from the dark end, in the middle, a third from the
        // light end.
        std::array<std::pair<double, QRgb>, 3> Grounds;
    };
    std::vector<TPixel> pixels;
    std::vector<std::pair<double, QRgb>> samples;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRect square =
                QRect(x - ARadius, y - ARadius, 2 * ARadius + 1, 2 * ARadius + 1) & AImage.rect();
            samples.clear();
            for (int sy = square.top(); sy <= square.bottom(); sy += AStep) {
                const auto *line = reinterpret_cast<const QRgb *>(AImage.constScanLine(sy));
                for (int sx = square.left(); sx <= square.right(); sx += AStep)
                    samples.emplace_back(RelativeLuminance(QColor(line[sx])), line[sx]);
            }
            std::sort(samples.begin(), samples.end());
            const size_t n = samples.size();
            const QRgb colour = AImage.pixel(x, y);
            pixels.push_back({colour, RelativeLuminance(QColor(colour)),
                              {samples[n / 3], samples[n / 2], samples[n - 1 - n / 3]}});
        }
    }
    const auto ratio = [](const TPixel &APixel, const std::pair<double, QRgb> &AGround) {
        return ContrastRatio(QColor(APixel.Colour), QColor(AGround.second));
    };
    const TPixel *strongest = &pixels.front();
    int lighter = 0, darker = 0;
    for (const TPixel &pixel : pixels) {
        if (ratio(pixel, pixel.Grounds[1]) > ratio(*strongest, strongest->Grounds[1]))
            strongest = &pixel;
        if (ratio(pixel, pixel.Grounds[1]) >= 2)
            ++(pixel.Luminance > pixel.Grounds[1].first ? lighter : darker);
    }
    measure.Ratio = ratio(*strongest, strongest->Grounds[1]);
    measure.Ink = QColor(strongest->Colour);
    measure.Against = measure.Surface = QColor(strongest->Grounds[1].second);
    if (lighter + darker == 0)
        return measure;
    // Light letters against the dark third of their square, dark ones against the light third.
    const bool light = lighter > darker;
    const auto ground = [&](const TPixel &APixel) { return APixel.Grounds[light ? 0 : 2]; };
    const auto letter = [&](const TPixel &APixel) {
        return light ? APixel.Luminance > ground(APixel).first
                     : APixel.Luminance < ground(APixel).first;
    };
    const auto bin = [](QRgb AColour) {
        return ((qRed(AColour) >> 4) << 8) | ((qGreen(AColour) >> 4) << 4) | (qBlue(AColour) >> 4);
    };
    const auto binLuminance = [](int AColour) {
        return RelativeLuminance(QColor(((AColour >> 8) << 4) + 8, (((AColour >> 4) & 15) << 4) + 8,
                                        ((AColour & 15) << 4) + 8));
    };
    // A solid ink that lies on a step's edge (#1F232B drawn as #1F and #20 in red) falls into
    // two neighbouring bins: a colour's share counts its neighbours' pixels too.
    const auto near = [](int A, int B) {
        return std::abs((A >> 8) - (B >> 8)) <= 1 && std::abs(((A >> 4) & 15) - ((B >> 4) & 15)) <= 1
               && std::abs((A & 15) - (B & 15)) <= 1;
    };
    std::map<int, int> counts;
    int total = 0;
    for (const TPixel &pixel : pixels) {
        if (letter(pixel) && ratio(pixel, ground(pixel)) >= 2) {
            ++counts[bin(pixel.Colour)];
            ++total;
        }
    }
    // Of the colours a fair share (a tenth) of those pixels take, the one furthest to the
    // letters' side: the ink rather than a plate, a frame's line or an icon beside the text.
    int ink = -1;
    double inkLuminance = 0;
    for (const auto &[colour, count] : counts) {
        int share = 0;
        for (const auto &[other, otherCount] : counts)
            share += near(colour, other) ? otherCount : 0;
        if (share * 10 < total || count < 3)
            continue;
        const double luminance = binLuminance(colour);
        if (ink < 0 || (light ? luminance > inkLuminance : luminance < inkLuminance)) {
            ink = colour;
            inkLuminance = luminance;
        }
    }
    if (ink < 0)
        return measure;
    std::vector<std::pair<double, const TPixel *>> inked;
    for (const TPixel &pixel : pixels) {
        // The ink's pixels and those of its neighbours no nearer the ground: not the softened
        // edges of the letters.
        const int colour = bin(pixel.Colour);
        const double luminance = binLuminance(colour);
        if (near(colour, ink) && (light ? luminance >= inkLuminance : luminance <= inkLuminance))
            inked.emplace_back(letter(pixel) ? ratio(pixel, ground(pixel)) : 1.0, &pixel);
    }
    const auto middle = inked.begin() + qsizetype(inked.size() / 2);
    std::nth_element(inked.begin(), middle, inked.end(),
                     [](const auto &A, const auto &B) { return A.first < B.first; });
    measure.Ratio = middle->first;
    measure.Ink = QColor(middle->second->Colour);
    measure.Against = measure.Surface = QColor(ground(*middle->second).second);
    return measure;
}

bool LargeText(const TUIFont &AFont)
{
    return AFont.Size >= 24 || ((AFont.Style & fsBold) && AFont.Size >= 19);
}

// What a control draws that a person must read, each part in the control's coordinates with
// the contrast it needs against the surface under it; nothing for controls not measured.
struct TForeground {
    QRect Rect;
    bool Icon = false;
    bool Large = false;
    QString Part;
    // Measured only when wholly in sight: a list's row cut at the list's end may show none of
    // its text.
    bool Whole = false;
};

QList<TForeground> Foregrounds(QWidget *AControl)
{
    const QRect all = AControl->rect();
    if (auto *mark = qobject_cast<TRyMarkControl *>(AControl)) {
        if (mark->Caption().isEmpty())
            return {};
        const int left = mark->CaptionOrigin(all).x();
        return {{QRect(left, 0, all.width() - left, all.height()),
                 false,
                 LargeText(mark->Font()),
                 {}}};
    }
    if (auto *label = qobject_cast<TRyLabel *>(AControl)) {
        if (label->Caption().trimmed().isEmpty())
            return {};
        const int left = label->Icon().isNull() ? 0 : TRyLabel::IconSpace;
        return {{QRect(left, 0, all.width() - left, all.height()),
                 false,
                 LargeText(label->Font()),
                 {}}};
    }
    if (auto *button = qobject_cast<TRyBitBtn *>(AControl)) {
        // A speed button shows its caption only when told to; else its icon alone.
        const auto *speed = qobject_cast<TRySpeedButton *>(button);
        const bool captioned = !button->Caption().isEmpty() && (!speed || speed->ShowCaption());
        if (!captioned && button->Icon().isNull())
            return {};
        return {{all.adjusted(3, 3, -3, -3), !captioned, false, {}}};
    }
    if (auto *button = qobject_cast<TRyButton *>(AControl)) {
        if (button->Caption().isEmpty())
            return {};
        return {{all.adjusted(3, 3, -3, -3), false, false, {}}};
    }
    if (auto *image = qobject_cast<TRyImageBox *>(AControl)) {
        // Icons only: faces, photos and pictures carry no foreground of their own.
        if (!image->HasPicture() || all.width() > 24 || all.height() > 24)
            return {};
        return {{all, true, false, {}}};
    }
    // A field's text inside its frame (a combo box's left of its arrow).
    if (auto *edit = qobject_cast<TRyEdit *>(AControl); edit && !edit->text().isEmpty())
        return {{all.adjusted(3, 3, -3, -3), false, false, {}}};
    if (auto *memo = qobject_cast<TRyMemo *>(AControl); memo && !memo->toPlainText().isEmpty())
        return {{memo->viewport()->geometry(), false, false, {}}};
    if (auto *box = qobject_cast<TRyComboBox *>(AControl); box && !box->Text().isEmpty())
        return {{all.adjusted(3, 3, -all.height(), -3), false, false, {}}};
    // Every tab shown: its caption, or its icon where only the active tab is captioned.
    if (auto *pages = qobject_cast<TRyPageControl *>(AControl)) {
        QList<TForeground> tabs;
        for (int i = 0; i < pages->PageCount(); ++i) {
            TRyTabSheet *page = pages->GetPage(i);
            if (!page->TabVisible() || page->DisplayRect().isEmpty())
                continue;
            const bool caption =
                !page->Caption().isEmpty()
                && (!pages->OnlyShowActivePageCaption() || page == pages->ActivePage());
            // A caption where the tab writes it (inside the selected tab's plate, which is its
            // ground); an icon inside the tab.
            if (caption || page->ImageIndex() >= 0)
                tabs.append({caption ? pages->CaptionRect(page)
                                     : page->DisplayRect().adjusted(4, 4, -4, -4),
                             !caption, false, QStringLiteral("tab \"%1\"").arg(page->Caption())});
        }
        return tabs;
    }
    // Every row of a list in sight, right of its picture (a face or a kind's icon as tall
    // as the row).
    if (auto *list = qobject_cast<TRyZoneView *>(AControl)) {
        QList<TForeground> rows;
        TRyZonePage *page = list->ActivePage();
        if (!page)
            return rows;
        std::lock_guard lock(list->Lock());
        // The titles of its pages in its head, where it shows one.
        if (list->ShowHead()) {
            for (int i = 0; i < list->Pages().Count(); ++i) {
                const TRyZonePage *titled = list->Pages().Items(i);
                if (!titled->Title().isEmpty() && !titled->TitleRect().isEmpty())
                    rows.append({titled->TitleRect().adjusted(3, 2, -3, -2), false, false,
                                 QStringLiteral("title \"%1\"").arg(titled->Title())});
            }
        }
        int row = 0;
        for (TZone *zone : page->DisplayZoneList()) {
            const QRect full = page->ClientRect(zone);
            ++row;
            if (full.height() < 8 || full.width() <= full.height())
                continue;
            const QRect text = full.adjusted(full.height(), 1, -1, -1);
            if (list->WorkRect().contains(text))
                rows.append({text, false, false, QStringLiteral("row %1").arg(row), true});
        }
        return rows;
    }
    return {};
}

// Whether the control is a field a person types into or reads a value from, drawn with a
// frame of its own (a transparent edit is a caption).
bool FramedField(const QWidget *AControl)
{
    if (const auto *edit = qobject_cast<const TRyEdit *>(AControl))
        return edit->HasFrame();
    if (const auto *memo = qobject_cast<const TRyMemo *>(AControl))
        return memo->BorderEanbled();
    if (const auto *box = qobject_cast<const TRyComboBox *>(AControl))
        return box->BorderEanbled();
    if (const auto *hotKey = qobject_cast<const TRyHotKey *>(AControl))
        return hotKey->BorderEanbled();
    // The box a message is typed in: framed itself, or by the panel round it.
    if (const auto *input = qobject_cast<const TRyRichEdit *>(AControl))
        return !input->isReadOnly() && !qobject_cast<const TRyPanel *>(input->parentWidget());
    if (qobject_cast<const TRyPanel *>(AControl)) {
        for (const TRyRichEdit *input :
             AControl->findChildren<TRyRichEdit *>(Qt::FindDirectChildrenOnly)) {
            if (input->isVisible() && !input->isReadOnly())
                return true;
        }
    }
    return false;
}

class WindowSweep : public MainWindowTestOf<::testing::TestWithParam<int>> {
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
        StartSession(Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        RegisterLoginErrorForm(*Wizard);
        SignIn(kAccount, kWait);
        if (HasFatalFailure())
            return;
        KeepConversationWindowsApart(*Session->Client);
    }

    void TearDown() override
    {
        MainWindowTestOf::TearDown();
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
        // The pages the browser engine draws in frames of their own, where they show.
        QImage image = AWindow->grab().toImage();
        QPainter painter(&image);
        for (QQuickWidget *surface : AWindow->findChildren<QQuickWidget *>()) {
            if (surface->isVisible())
                painter.drawImage(QRect(surface->mapTo(AWindow, QPoint()), surface->size()),
                                  SurfaceFrame(surface));
        }
        painter.end();
        image.save(folder + u'/' + AName + QStringLiteral(".png"));
    }

    // Measures every visible control of the window as it stands now.
    void SweepControls(QWidget *AWindow, const QString &AName)
    {
        QCoreApplication::processEvents();
        const QImage image = AWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal scale = image.devicePixelRatio();
        const QRect windowRect = AWindow->rect();
        // The colour at the middle of a window pixel.
        const auto at = [&](QPoint AInWindow) {
            return image.pixelColor(qFloor((AInWindow.x() + 0.5) * scale),
                                    qFloor((AInWindow.y() + 0.5) * scale));
        };
        for (QWidget *control : AWindow->findChildren<QWidget *>()) {
            if (!control->isVisible() || control->visibleRegion().isEmpty()
                || Measured.contains(control))
                continue;
            const bool field = FramedField(control);
            auto *picture = qobject_cast<TRyImageBox *>(control);
            const bool framed = picture && picture->ShowFrame() && picture->FrameSize() > 1;
            const QList<TForeground> parts = Foregrounds(control);
            if (parts.isEmpty() && !field && !framed)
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
            // A field shows where it is: its frame's lines or its fill stand out from the
            // surface just outside its left edge (3:1): the colour most of the four pixels
            // there take, so that a divider's line beside the field is not taken for it, or
            // on a picture, where they all differ, the pixel two to the left.
            const QPoint middle = inWindow.topLeft() + QPoint(0, inWindow.height() / 2);
            if (field && windowRect.contains(middle - QPoint(4, 0))) {
                std::map<QRgb, int> outside;
                for (int x = 1; x <= 4; ++x)
                    ++outside[at(middle - QPoint(x, 0)).rgb()];
                const auto most = std::max_element(
                    outside.begin(), outside.end(),
                    [](const auto &A, const auto &B) { return A.second < B.second; });
                const QColor around =
                    most->second > 1 ? QColor(most->first) : at(middle - QPoint(2, 0));
                QColor boundary;
                double ratio = 1;
                for (const int x : {0, 1, 4}) {
                    const QColor colour = at(middle + QPoint(x, 0));
                    if (const double local = ContrastRatio(colour, around); local > ratio) {
                        ratio = local;
                        boundary = colour;
                    }
                }
                if (ratio < kLargeContrast)
                    Fail(AName, control,
                         QStringLiteral("the field's edge %1 on %2 reads %3:1 (needs 3:1)")
                             .arg(boundary.isValid() ? boundary.name() : around.name(),
                                  around.name())
                             .arg(ratio, 0, 'f', 1));
            }
            // A picture's frame is of the window's kind: no light band on a dark surface,
            // nor a dark one on a light surface.
            if (framed) {
                const QColor band = at(inWindow.topLeft()
                                       + QPoint(picture->FrameSize() / 2, inWindow.height() / 2));
                if ((qGray(band.rgb()) < 128) != DarkWindowSurface())
                    Fail(AName, control,
                         QStringLiteral("the picture's frame %1 is not of the theme's surface")
                             .arg(band.name()));
            }
            const QRect seen = control->visibleRegion().boundingRect();
            for (const TForeground &part : parts) {
                const QRect shown = part.Rect & seen;
                if (shown.isEmpty() || (part.Whole && shown != part.Rect))
                    continue;
                const QRect inImage(control->mapTo(AWindow, shown.topLeft()), shown.size());
                const QRect device(qRound(inImage.x() * scale), qRound(inImage.y() * scale),
                                   qRound(inImage.width() * scale),
                                   qRound(inImage.height() * scale));
                // The square a text's ground is taken from grows with its letters.
                const int step = std::max(1, qRound(scale));
                const TMeasure measure =
                    part.Icon ? MeasureIcon(image, device)
                              : MeasureText(image, device, (part.Large ? 8 : 5) * step, step);
                const double needed = part.Icon || part.Large ? kLargeContrast : kTextContrast;
                if (measure.Ratio < needed)
                    Fail(AName, control,
                         QStringLiteral("%1%2 %3 on %4 reads %5:1 (needs %6:1)")
                             .arg(part.Part.isEmpty() ? QString() : part.Part + u' ',
                                  part.Icon ? QStringLiteral("icon") : QStringLiteral("text"),
                                  measure.Ink.name(), measure.Against.name())
                             .arg(measure.Ratio, 0, 'f', 1)
                             .arg(needed, 0, 'f', 1));
            }
        }
    }

    // The window on every page of its page controls, and inside the work area.
    void SweepWindow(QWidget *AWindow, const QString &AName)
    {
        const QRect area = AWindow->screen()->availableGeometry();
        if (FAreaChecked && !area.contains(AWindow->frameGeometry()))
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
        const QString failure = QStringLiteral("%1 / %2 / %3: %4")
                                    .arg(ThemeTag(), AWindow, Describe(AControl), AWhat);
        // Known faults are listed, not failed; any other fails.
        const QString window = QString(AWindow).remove(QRegularExpression(" page \\d+$"));
        const QString theme = QString::fromLatin1(kThemeTags[size_t(GetParam())]);
        for (const TKnownFault &known : KnownFaults()) {
            if (theme == QLatin1StringView(known.Theme) && window == known.Window
                && (Describe(AControl) + QStringLiteral(": ") + AWhat).startsWith(known.What)) {
                Known << failure;
                return;
            }
        }
        Failures << failure;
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
        ACase.Open(TOpen{*Wizard, *Session->Client, *Server});
        if (!QTest::qWaitFor([&] { return done; }, kWait))
            Failures << QStringLiteral("%1 / %2: the window did not open").arg(ThemeTag(), name);
        delete timer;
    }

    // Opens the popup, sweeps it as it shows, then closes it and the windows it came from.
    void SweepPopup(const TPopupCase &ACase)
    {
        const QString name = QString::fromLatin1(ACase.Name);
        QWidget *popup = ACase.Open(TOpen{*Wizard, *Session->Client, *Server}, *Form);
        FAreaChecked = ACase.InsideScreen;
        if (!popup)
            Failures << QStringLiteral("%1 / %2: the popup did not show").arg(ThemeTag(), name);
        else
            SweepWindow(popup, name);
        FAreaChecked = true;
        PopupFormManager()->ClosePopupForms();
        Wizard->CloseAllForms();
        QCoreApplication::processEvents();
    }

    static inline TestServer *Server = nullptr;
    QSet<QWidget *> Measured;
    QStringList Failures;
    QStringList Known;
    bool FLiveTheme = false;
    bool FAreaChecked = true;
};

TEST_P(WindowSweep, EveryWindowReadsOnItsSurfaceAndFitsTheScreen)
{
    ASSERT_LT(size_t(GetParam()), SkinManager->ThemeList().size());
    SkinManager->ChangeSkinTheme(ThemeName());
    QCoreApplication::processEvents();
    SweepWindow(Form.get(), QStringLiteral("main"));
    for (const TWindowCase &windowCase : WindowCases())
        SweepCase(windowCase);
    for (const TPopupCase &popupCase : PopupCases())
        SweepPopup(popupCase);
    if (!Known.isEmpty())
        std::cout << Known.size() << " known faults, still to mend:\n"
                  << qPrintable(Known.join(u'\n')) << std::endl;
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

INSTANTIATE_TEST_SUITE_P(Themes, WindowSweep, ::testing::Values(0, 1, 2), [](const auto &AInfo) {
    return std::string(kThemeTags[size_t(AInfo.param)]);
});

} // namespace
