#include "shell/HintFrm.h"

#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "chatview/WebBrowser.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/MobileNotes.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <mutex>

namespace {

const TLogScope kLog("HintFrm", "TfrmHint");

// The open toasts of each unit, oldest first.
QList<QPointer<TfrmHint>> &Hints()
{
    static QList<QPointer<TfrmHint>> list;
    return list;
}
QList<QPointer<TfrmTeamHint>> &TeamHints(bool ARooms)
{
    static QList<QPointer<TfrmTeamHint>> groups, rooms;
    return ARooms ? rooms : groups;
}
QList<QPointer<TfrmMobileHint>> &MobileHints()
{
    static QList<QPointer<TfrmMobileHint>> list;
    return list;
}

template <typename T> QList<T *> Alive(QList<QPointer<T>> &AList)
{
    QList<T *> alive;
    for (const QPointer<T> &form : AList)
        if (form)
            alive << form.data();
    return alive;
}

template <typename T> void CloseAll(QList<QPointer<T>> &AList)
{
    std::lock_guard lock(FormListLock());
    const QList<QPointer<T>> forms = AList;
    AList.clear();
    for (const QPointer<T> &form : forms)
        delete form.data();
}

// A text as a script's string literal: the page reads exactly the text.
QString JsString(const QString &AText)
{
    const QByteArray json = QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// "YYYY-MM-DD HH:MM" of the server's clock.
QString ServerTimeText()
{
    const TServerInfo *server = GlobalClient ? GlobalClient->ServerInfo() : nullptr;
    const QString full = DateTimeToStdStr(server ? server->GetCurrentServerTime() : Now());
    return full.left(16);
}

// The toasts on screen other than AForm.
QList<QWidget *> OtherToastsShown(const QWidget *AForm)
{
    QList<QWidget *> shown;
    const auto add = [&](const auto &AList) {
        for (const auto &form : AList)
            if (form && form.data() != AForm && form->isVisible())
                shown << form.data();
    };
    add(Hints());
    add(TeamHints(false));
    add(TeamHints(true));
    add(MobileHints());
    return shown;
}

// Shown at the lower right of the work area without taking the keyboard from the window the
// user is in; above the toasts already there, each of which stays readable, and in a column
// further left once a column is full.
void ShowAtCorner(QWidget *AForm, int ARightGap, int ABottomGap)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect all = screen->geometry();
        const QRect work = screen->availableGeometry();
        const QPoint corner(all.x() + all.width() - ARightGap,
                            work.y() + work.height() - ABottomGap);
        const QList<QWidget *> others = OtherToastsShown(AForm);
        const QSize size = AForm->frameGeometry().size();
        const auto free = [&](const QRect &APlace) {
            return std::none_of(others.begin(), others.end(), [&](const QWidget *AOther) {
                return AOther->frameGeometry().intersects(APlace);
            });
        };
        QRect place(corner, size);
        for (QRect column = place; column.left() >= work.left() && !free(place);
             column.translate(-size.width() - 4, 0)) {
            for (place = column; place.top() >= work.top() && !free(place);
                 place.translate(0, -size.height() - 4)) {
            }
            if (place.top() < work.top())
                place = QRect(corner, size);
        }
        AForm->move(place.topLeft());
    }
    AForm->setAttribute(Qt::WA_ShowWithoutActivating);
    AForm->show();
    AForm->raise();
}

} // namespace

// ---- The HTML toast ---------------------------------------------------------------------

THtmlHintForm::THtmlHintForm(QWidget *AParent, const QSize &AClient, int ATopPanelHeight)
    : TRyHintForm(AParent), FTopPanelHeight(ATopPanelHeight)
{
    InitFormParams();
    ApplyFormParams();
    ResetBorderIcons(biSystemMenu);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    WebBrowserBox = new TRyDcefWebBrowserBox(this);
    WebBrowserBox->WebBrowser()->WebPage()->SetOnOutsideLink(
        [this](const QUrl &AUrl) { return OutsideLink(AUrl); });
    connect(WebBrowserBox, &TRyDcefWebBrowserBox::OnInitWebBrowser, this,
            [this] { WebBrowserBox->AddHtml(FHtml); });
    tmCloseSelf.setInterval(CloseTickInterval);
    connect(&tmCloseSelf, &QTimer::timeout, this, [this] { tmCloseSelfTimer(); });
    ResizeClient(AClient);
}

void THtmlHintForm::InitFormParams()
{
    TRyHintForm::InitFormParams();
    SetShowInTaskBar(false);
    SetFullWndMove(true);
}

void THtmlHintForm::SetScript(const QString &AHtml, bool AAutoClose, int ACloseWait)
{
    FHtml = AHtml;
    FAutoClose = AAutoClose;
    FCloseWait = ACloseWait;
    FTicks = 0;
    if (AAutoClose)
        tmCloseSelf.start();
    else
        tmCloseSelf.stop();
}

void THtmlHintForm::ReplaceScript(const QString &AHtml)
{
    FHtml = AHtml;
    // A page not ready yet takes the script when it is.
    if (WebBrowserBox->HasInitWebBrowser())
        WebBrowserBox->AddHtml(QStringLiteral("document.body.innerHTML='';") + AHtml);
}

void THtmlHintForm::tmCloseSelfTimer()
{
    ++FTicks;
    if (FTicks > FCloseWait) {
        tmCloseSelf.stop();
        close();
    }
}

void THtmlHintForm::showEvent(QShowEvent *AEvent)
{
    TRyHintForm::showEvent(AEvent);
    WebBrowserBox->InitWebBrowser();
}

// The page takes every new look, as the window's own parts do.
void THtmlHintForm::ChangeSkinTheme()
{
    TRyHintForm::ChangeSkinTheme();
    WebBrowserBox->ApplySkin();
}

void THtmlHintForm::ChangeSkinColor()
{
    TRyHintForm::ChangeSkinColor();
    WebBrowserBox->ApplySkin();
}

void THtmlHintForm::ChangeSkinBackGround()
{
    TRyHintForm::ChangeSkinBackGround();
    WebBrowserBox->ApplySkin();
}

void THtmlHintForm::resizeEvent(QResizeEvent *AEvent)
{
    TRyHintForm::resizeEvent(AEvent);
    const int top = BorderTopHeight() + TitleHeight() + FTopPanelHeight;
    WebBrowserBox->setGeometry(BorderLeftWidth(), top,
                               width() - BorderLeftWidth() - BorderRightWidth(),
                               height() - top - BorderBottomHeight());
}

bool THtmlHintForm::OutsideLink(const QUrl &)
{
    return false;
}

// ---- General toast ----------------------------------------------------------------------

TfrmHint::TfrmHint(QWidget *AParent) : THtmlHintForm(AParent, QSize(236, 158), 0) {}

TfrmHint::~TfrmHint()
{
    std::lock_guard lock(FormListLock());
    Hints().removeAll(this);
}

bool TfrmHint::OutsideLink(const QUrl &AUrl)
{
    // The page opens the address in the desktop's browser; the toast goes with it when the
    // user asked for that.
    const TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    const TGeneralOptions *general = config ? config->GeneralOptions() : nullptr;
    if (general && general->AutoCloseSysMsgFrm())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    Q_UNUSED(AUrl);
    return false;
}

namespace {

TfrmHint *OpenHint(const QString &ACaption, const QString &AHtml, bool AAutoClose, int ACloseWait)
{
    std::lock_guard lock(FormListLock());
    auto *form = new TfrmHint();
    form->setWindowTitle(ACaption);
    form->setAccessibleName(ACaption);
    form->resize(240, 180);
    form->SetScript(AHtml, AAutoClose, ACloseWait);
    Hints() << form;
    ShowAtCorner(form, 255, 185);
    return form;
}

} // namespace

void OpenHintForm(const QString &ACaption, const QString &AHtml, bool AAutoClose, int ACloseWait)
{
    kLog.Guard("OpenHintForm", [&] { OpenHint(ACaption, AHtml, AAutoClose, ACloseWait); });
}

void OpenKeyedHintForm(const QString &AKey, const QString &ACaption,
                       const std::function<QString(int)> &AHtml)
{
    kLog.Guard("OpenKeyedHintForm", [&] {
        std::lock_guard lock(FormListLock());
        for (const QPointer<TfrmHint> &form : Hints()) {
            if (form && form->isVisible() && form->Key() == AKey) {
                form->SetTold(form->Told() + 1);
                form->ReplaceScript(AHtml(form->Told()));
                return;
            }
        }
        TfrmHint *form = OpenHint(ACaption, AHtml(1), false, 0);
        form->SetKey(AKey);
        form->SetTold(1);
    });
}

void CloseAllHintForms()
{
    CloseAll(Hints());
}

QList<TfrmHint *> HintForms()
{
    return Alive(Hints());
}

// ---- Group and room toasts --------------------------------------------------------------

TfrmTeamHint::TfrmTeamHint(bool ARoom, QWidget *AParent)
    : THtmlHintForm(AParent, QSize(236, 158), 60), FRoom(ARoom)
{
    setWindowTitle(tr("群提示"));
    setAccessibleName(tr("群提示"));
    pnlTop = new TRyPanel(this);
    pnlTop->setGeometry(BorderLeftWidth(), BorderTopHeight() + TitleHeight(),
                        width() - BorderLeftWidth() - BorderRightWidth(), 60);
    imgboxTeam = new TRyImageBox(pnlTop);
    imgboxTeam->setGeometry(10, 10, 50, 50);
    imgboxTeam->SetShowFrame(false);
    if (ResourceManager)
        imgboxTeam->LoadFromGPImage(ARoom ? ResourceManager->Room_Large()
                                          : ResourceManager->Group_Large());
    lblTitle = new TRyLinkLabel(pnlTop);
    lblTitle->SetCaption(tr("群名称"));
    lblTitle->SetAutoOpen(false);
    lblTitle->move(64, 24);
    connect(lblTitle, &TRyLinkLabel::Clicked, this, [this] { OpenTeam(); });
    imgboxTeam->installEventFilter(this);
}

TfrmTeamHint::~TfrmTeamHint()
{
    std::lock_guard lock(FormListLock());
    TeamHints(FRoom).removeAll(this);
}

void TfrmTeamHint::SetTeam(qint32 AId, const QString &AName, bool ACanOpen)
{
    FTeamId = AId;
    FTeamName = AName;
    FCanOpen = ACanOpen;
    lblTitle->SetCaption(DisplayText(AName));
    lblTitle->setAccessibleName(DisplayText(AName));
    lblTitle->SetShowUnderLine(ACanOpen);
    const Qt::CursorShape cursor = ACanOpen ? Qt::PointingHandCursor : Qt::ArrowCursor;
    lblTitle->setCursor(cursor);
    imgboxTeam->setCursor(cursor);
}

bool TfrmTeamHint::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == imgboxTeam && AEvent->type() == QEvent::MouseButtonRelease)
        OpenTeam();
    return THtmlHintForm::eventFilter(AWatched, AEvent);
}

void TfrmTeamHint::OpenTeam()
{
    if (!FCanOpen || !DialogWizard)
        return;
    if (FRoom)
        DialogWizard->OpenRoomChatForm(FTeamId);
    else
        DialogWizard->OpenGroupChatForm(FTeamId);
}

namespace {

void OpenTeamHint(bool ARoom, qint32 AId, const QString &AName, const QString &AText,
                  bool ACanOpen, bool AAutoClose, int ACloseWait)
{
    kLog.Guard(ARoom ? "OpenRoomHintForm" : "OpenGroupHintForm", [&] {
        std::lock_guard lock(FormListLock());
        auto *form = new TfrmTeamHint(ARoom);
        form->resize(240, 180);
        const QString script =
            AppendHintDivScript(AText, QStringLiteral("clear:both;margin:0;padding:15px 15px 0 "
                                                      "15px;height:45px;font-size:9pt;"
                                                      "color:var(--text);"))
            + AppendHintDivScript(QStringLiteral("时间:&nbsp;") + ServerTimeText(),
                                  QStringLiteral("clear:both;margin:0;padding:0 15px 0 15px;"
                                                 "height:20px;font-size:9pt;font-weight:bold;"
                                                 "color:var(--link);text-align:right;"));
        form->SetTeam(AId, AName, ACanOpen);
        form->SetScript(script, AAutoClose, ACloseWait);
        TeamHints(ARoom) << form;
        ShowAtCorner(form, 255, 185);
        form->activateWindow();
    });
}

} // namespace

void OpenGroupHintForm(TGroup *AGroup, const QString &AText, bool ACanOpen, bool AAutoClose,
                       int ACloseWait)
{
    if (AGroup)
        OpenTeamHint(false, AGroup->GroupId(), AGroup->GroupName(), AText, ACanOpen, AAutoClose,
                     ACloseWait);
}

void OpenRoomHintForm(TRoom *ARoom, const QString &AText, bool ACanOpen, bool AAutoClose,
                      int ACloseWait)
{
    if (ARoom)
        OpenTeamHint(true, ARoom->RoomId(), ARoom->RoomName(), AText, ACanOpen, AAutoClose,
                     ACloseWait);
}

void CloseAllGroupHintForms()
{
    CloseAll(TeamHints(false));
}

void CloseAllRoomHintForms()
{
    CloseAll(TeamHints(true));
}

QList<TfrmTeamHint *> TeamHintForms(bool ARooms)
{
    return Alive(TeamHints(ARooms));
}

// ---- Device toast -----------------------------------------------------------------------

TfrmMobileHint::TfrmMobileHint(QWidget *AParent) : THtmlHintForm(AParent, QSize(303, 122), 0)
{
    // It lives until the program ends; closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

bool TfrmMobileHint::OutsideLink(const QUrl &AUrl)
{
    // "知道了" in the note's page.
    QString address = QUrl::fromPercentEncoding(AUrl.toString().toUtf8());
    address.replace(u'|', u':');
    if (!address.contains(QLatin1String("http://closedeviceform"), Qt::CaseInsensitive))
        return false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return true;
}

void OpenMobileHintForm(const QString &ACaption, const QString &AHtml, bool AAutoClose,
                        int ACloseWait)
{
    kLog.Guard("OpenMobileHintForm", [&] {
        std::lock_guard lock(FormListLock());
        // Notes the user closed are only hidden; a new note frees them.
        for (const QPointer<TfrmMobileHint> &old : MobileHints())
            if (old && !old->isVisible())
                delete old.data();
        MobileHints().removeAll(nullptr);
        auto *form = new TfrmMobileHint();
        form->setWindowTitle(ACaption);
        form->setAccessibleName(ACaption);
        form->resize(309, 150);
        // The note closes after its wait like the other toasts.
        form->SetScript(AHtml, AAutoClose, ACloseWait);
        MobileHints() << form;
        ShowAtCorner(form, 324, 155);
    });
}

void FreeAllMobileHintForms()
{
    CloseAll(MobileHints());
}

QList<TfrmMobileHint *> MobileHintForms()
{
    return Alive(MobileHints());
}

// ---- Scripts ----------------------------------------------------------------------------

QString AppendHintDivScript(const QString &AHtml, const QString &AStyle)
{
    return QStringLiteral("(function(){var d=document.createElement('div');d.innerHTML=%1;"
                          "d.setAttribute('style',%2);document.body.appendChild(d);})();")
        .arg(JsString(AHtml), JsString(AStyle));
}

namespace {

// A notice's page: the state picture, a title, the content and the server time.
QString StateHintHtml(const QString &AImage, const QString &ATitle, const QString &AContent)
{
    const QString &image = AImage;
    const QString head =
        QStringLiteral("<div style='float:left;margin:0;padding:0;'><img src='%1' "
                       "width='21' height='21' border='0'></div>"
                       "<div style='float:left;margin:0;padding:4px 0 0 10px;font-size:10pt;"
                       "font-weight:bold;color:var(--text);'>%2</div>")
            .arg(PictureAddress(image), ATitle);
    return AppendHintDivScript(head,
                               QStringLiteral("clear:both;margin:0;padding:15px 15px 0 15px;"))
           + AppendHintDivScript(AContent,
                                 QStringLiteral("clear:both;margin:0;padding:15px 15px 0 15px;"
                                                "height:60px;font-size:9pt;color:var(--text);"
                                                "white-space:normal;word-break:break-all;"))
           + AppendHintDivScript(QStringLiteral("服务器时间:&nbsp;") + ServerTimeText(),
                                 QStringLiteral("clear:both;margin:0;padding:0 15px 0 15px;"
                                                "height:20px;font-size:9pt;font-weight:bold;"
                                                "color:var(--link);text-align:right;"));
}

} // namespace

QString MakeHintFormHtml_State_OK(const QString &ATitle, const QString &AContent)
{
    return StateHintHtml(
        ResourceManager ? ResourceManager->WebBrowserImageFiles().State_OK() : QString(), ATitle,
        AContent);
}

QString MakeHintFormHtml_State_Warning(const QString &ATitle, const QString &AContent)
{
    return StateHintHtml(
        ResourceManager ? ResourceManager->WebBrowserImageFiles().State_Warning() : QString(),
        ATitle, AContent);
}

void RegisterHintForms(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenHintForm = OpenHintForm;
    AWizard.Routines.OpenKeyedHintForm = OpenKeyedHintForm;
    AWizard.Routines.MakeHintFormHtml_State_OK = MakeHintFormHtml_State_OK;
    AWizard.Routines.MakeHintFormHtml_State_Warning = MakeHintFormHtml_State_Warning;
    AWizard.Routines.CloseAllHintForms = CloseAllHintForms;
    AWizard.Routines.OpenGroupHintForm = OpenGroupHintForm;
    AWizard.Routines.CloseAllGroupHintForms = CloseAllGroupHintForms;
    AWizard.Routines.OpenRoomHintForm = OpenRoomHintForm;
    AWizard.Routines.CloseAllRoomHintForms = CloseAllRoomHintForms;
    AWizard.Routines.OpenMobileHintForm = OpenMobileHintForm;
}
