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

// The popup windows, which the wizard's cases pass over: the main window's menus and the chat
// window's pickers.
struct TPopupCase {
    const char *Name;
    // Opens the popup and returns it once it shows (none when it never does).
    std::function<QWidget *(const TOpen &, TfrmMain &)> Open;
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
// a picture only does not pass. Each pixel's ground is the median colour of the square around
// it (ARadius device pixels each way), the surface or the picture under the letters, which
// cover less than half of such a square (sampled every AStep pixels, one per window pixel on a
// screen of several device pixels to one). The text's pixels are those that stand out from their
// ground (1.5:1 or more); each counts with the strongest contrast against its ground in its
// 3 x 3 neighbourhood, the stroke's core rather than its softened edge. The text reads as the
// median of those over all its pixels. With no pixel standing out, the strongest one counts.
TMeasure MeasureText(const QImage &AImage, const QRect &ADeviceRect, int ARadius, int AStep)
{
    const QRect area = ADeviceRect & AImage.rect();
    TMeasure measure;
    if (area.isEmpty())
        return measure;
    const int w = area.width(), h = area.height();
    std::vector<QRgb> ground(size_t(w) * size_t(h));
    std::vector<double> contrast(ground.size());
    std::array<std::vector<int>, 3> channels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRect square = QRect(area.left() + x - ARadius, area.top() + y - ARadius,
                                       2 * ARadius + 1, 2 * ARadius + 1)
                                 & AImage.rect();
            for (auto &channel : channels)
                channel.clear();
            for (int sy = square.top(); sy <= square.bottom(); sy += AStep) {
                const auto *line = reinterpret_cast<const QRgb *>(AImage.constScanLine(sy));
                for (int sx = square.left(); sx <= square.right(); sx += AStep) {
                    channels[0].push_back(qRed(line[sx]));
                    channels[1].push_back(qGreen(line[sx]));
                    channels[2].push_back(qBlue(line[sx]));
                }
            }
            int median[3];
            for (int c = 0; c < 3; ++c) {
                auto middle = channels[c].begin() + channels[c].size() / 2;
                std::nth_element(channels[c].begin(), middle, channels[c].end());
                median[c] = *middle;
            }
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            ground[at] = qRgb(median[0], median[1], median[2]);
            contrast[at] = ContrastRatio(AImage.pixelColor(area.left() + x, area.top() + y),
                                         QColor(ground[at]));
        }
    }
    struct TGlyphPixel {
        double Ratio;
        QPoint Strongest;
    };
    std::vector<TGlyphPixel> glyph;
    QPoint strongest(0, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            if (contrast[at] > contrast[size_t(strongest.y()) * size_t(w) + size_t(strongest.x())])
                strongest = QPoint(x, y);
            if (contrast[at] < 1.5)
                continue;
            TGlyphPixel pixel{contrast[at], QPoint(x, y)};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const double ratio = contrast[size_t(ny) * size_t(w) + size_t(nx)];
                    if (ratio > pixel.Ratio)
                        pixel = {ratio, QPoint(nx, ny)};
                }
            }
            glyph.push_back(pixel);
        }
    }
    QPoint typical = strongest;
    measure.Ratio = contrast[size_t(strongest.y()) * size_t(w) + size_t(strongest.x())];
    if (!glyph.empty()) {
        auto middle = glyph.begin() + glyph.size() / 2;
        std::nth_element(glyph.begin(), middle, glyph.end(),
                         [](const TGlyphPixel &A, const TGlyphPixel &B) { return A.Ratio < B.Ratio; });
        measure.Ratio = middle->Ratio;
        typical = middle->Strongest;
    }
    measure.Ink = AImage.pixelColor(area.topLeft() + typical);
    measure.Against = measure.Surface =
        QColor(ground[size_t(typical.y()) * size_t(w) + size_t(typical.x())]);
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
        if (button->Caption().isEmpty() && button->Icon().isNull())
            return {};
        return {{all.adjusted(3, 3, -3, -3), button->Caption().isEmpty(), false, {}}};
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
            if (caption || page->ImageIndex() >= 0)
                tabs.append({page->DisplayRect().adjusted(2, 2, -2, -2), !caption, false,
                             QStringLiteral("tab \"%1\"").arg(page->Caption())});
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
        int row = 0;
        for (TZone *zone : page->DisplayZoneList()) {
            const QRect full = page->ClientRect(zone);
            ++row;
            if (full.height() < 8 || full.width() <= full.height())
                continue;
            rows.append({full.adjusted(full.height(), 1, -1, -1) & list->WorkRect(), false, false,
                         QStringLiteral("row %1").arg(row)});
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
            // surface just outside its left edge (3:1).
            const QPoint middle = inWindow.topLeft() + QPoint(0, inWindow.height() / 2);
            if (field && windowRect.contains(middle - QPoint(2, 0))) {
                const QColor around = at(middle - QPoint(2, 0));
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
                if (shown.isEmpty())
                    continue;
                const QRect inImage(control->mapTo(AWindow, shown.topLeft()), shown.size());
                const QRect device(qRound(inImage.x() * scale), qRound(inImage.y() * scale),
                                   qRound(inImage.width() * scale),
                                   qRound(inImage.height() * scale));
                // The square a text's ground is taken from grows with its letters.
                const int step = std::max(1, qRound(scale));
                const TMeasure measure =
                    part.Icon ? MeasureIcon(image, device)
                              : MeasureText(image, device, (part.Large ? 5 : 3) * step, step);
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
        if (!popup)
            Failures << QStringLiteral("%1 / %2: the popup did not show").arg(ThemeTag(), name);
        else
            SweepWindow(popup, name);
        PopupFormManager()->ClosePopupForms();
        Wizard->CloseAllForms();
        QCoreApplication::processEvents();
    }

    static inline TestServer *Server = nullptr;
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
    for (const TPopupCase &popupCase : PopupCases())
        SweepPopup(popupCase);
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
