#include "listviews/ZVS_WebVisitors.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/ZoneView.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/WebVisitors.h"
#include "listviews/ListCommands.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

TZVS_WebVisitors *gZVS_WebVisitors = nullptr;

namespace {

constexpr int RowHeight = 56;
constexpr int IdleInterval = 10000;

// Where the visitor comes from, and the visit count while the visit goes on.
const QColor PlaceColour(0, 0x71, 0xC0);
const QColor ActiveColour(0, 0x80, 0x40);

QString Text(const char *ASource)
{
    return QCoreApplication::translate("TZVS_WebVisitors", ASource);
}

TWebVisitorManager *Manager()
{
    return GlobalClient ? GlobalClient->WebVisitorManager() : nullptr;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

TZVS_WebVisitors::TZVS_WebVisitors(QObject *AOwner) : TZVS_Base(AOwner)
{
    SetLogNames("ZVS_WebVisitors", "TZVS_WebVisitors");
    if (ResourceManager) {
        FLargeWebVisitorImage = ResourceManager->GetImageByName(
            QStringLiteral("WebVisitorImages\\webvisitor_large.png"));
        FNoData_WebVisitors = ResourceManager->GetImageByName(
            QStringLiteral("MainForm\\NoData\\NoData_WebVisitors.png"));
    }
    InstallBindingEvents();
    // Repaints whether or not anyone is signed in: the ages move on either way.
    FIdleTimer = new QTimer(this);
    FIdleTimer->setObjectName(QStringLiteral("WebVisitorsIdle"));
    FIdleTimer->setInterval(IdleInterval);
    connect(FIdleTimer, &QTimer::timeout, this,
            [this] { Guard("OnIdleTimer", [&] { Repaint(); }); });
    FIdleTimer->start();
}

TZVS_WebVisitors::~TZVS_WebVisitors()
{
    FIdleTimer->stop();
    UnInstallBindingEvents();
    if (gZVS_WebVisitors == this)
        gZVS_WebVisitors = nullptr;
}

void InitZVS_WebVisitors(TRyZonePage *APage)
{
    InitListSource(gZVS_WebVisitors, APage);
}

void TZVS_WebVisitors::InstallBindingEvents()
{
    const auto repaint = [this](auto...) { Repaint(); };
    Subscribe(OnClearWebVisitorSessions, "OnClient_ClearWebVisitorSessionsExecute", [this] {
        ChangeZones([&](TZoneList &AList) {
            AList.Clear();
            FCurrentPopupZone = nullptr;
            FHasNoData = true;
        });
    });
    Subscribe(OnBeginWebVisitorSession, "OnClient_BeginWebVisitorSessionExecute",
              [this](TWebVisitor *AVisitor) { BeginSession(AVisitor); });
    Subscribe(OnEndWebVisitorSession, "OnClient_EndWebVisitorSessionExecute",
              [this](TWebVisitor *) {
                  // The row stays, grey from now on, and moves by its last visit only.
                  ChangeZones([&](TZoneList &AList) {
                      FHasNoData = AList.Count() == 0;
                      SortWebVisitorList(AList);
                  });
              });
    Subscribe(OnMessageFormWebVisitor, "OnClient_MessageFromWebVisitorExecute", repaint);
    Subscribe(OnChangeWebVisitorRemarkName, "OnClient_ChangeWebVisitorRemarkNameExecute", repaint);
    Subscribe(OnRemoveWebVisitor, "OnClient_RemoveWebVisitorExecute",
              [this](TWebVisitor *AVisitor) { RemoveVisitor(AVisitor); });
}

// ---- The rows ------------------------------------------------------------------------------

TWebVisitor *TZVS_WebVisitors::VisitorOf(const TZone *AZone)
{
    return AZone ? static_cast<TWebVisitor *>(AZone->Data) : nullptr;
}

void TZVS_WebVisitors::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        TWebVisitorManager *manager = Manager();
        if (!manager)
            return;
        ChangeZones([&](TZoneList &AList) {
            AList.Clear();
            FCurrentPopupZone = nullptr;
            for (const auto &visitor : manager->WebVisitors()) {
                TZone *zone = AList.Add();
                zone->SetHeight(RowHeight);
                zone->Data = visitor.get();
            }
            FHasNoData = AList.Count() == 0;
            SortWebVisitorList(AList);
        });
    });
}

void TZVS_WebVisitors::SortWebVisitorList(TZoneList &AList)
{
    AList.SortList([](TZone *A, TZone *B) {
        const TDateTime a = VisitorOf(A)->LastLoginTime, b = VisitorOf(B)->LastLoginTime;
        return a > b ? -1 : a < b ? 1 : 0;
    });
}

TZone *TZVS_WebVisitors::FindVisitorZone(TZoneList &AList, qint32 AVisitorID)
{
    for (int i = 0; i < AList.Count(); ++i)
        if (VisitorOf(AList.Items(i))->VisitorID == AVisitorID)
            return AList.Items(i);
    return nullptr;
}

void TZVS_WebVisitors::BeginSession(TWebVisitor *AVisitor)
{
    if (!AVisitor)
        return;
    ChangeZones([&](TZoneList &AList) {
        if (!FindVisitorZone(AList, AVisitor->VisitorID)) {
            TZone *zone = AList.Add();
            zone->SetHeight(RowHeight);
            zone->Data = AVisitor;
            FHasNoData = false;
        }
        SortWebVisitorList(AList);
    });
    // Every visit begun and every message brings the visitor's window forward.
    if (ListCommands().OpenWebVisitorChatForm)
        ListCommands().OpenWebVisitorChatForm(AVisitor->VisitorID);
}

void TZVS_WebVisitors::RemoveVisitor(TWebVisitor *AVisitor)
{
    if (!AVisitor)
        return;
    const qint32 id = AVisitor->VisitorID;
    ChangeZones([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i)
            if (AList.Items(i)->Data == AVisitor) {
                if (FCurrentPopupZone == AList.Items(i))
                    FCurrentPopupZone = nullptr;
                AList.Delete(i);
                break;
            }
        FHasNoData = AList.Count() == 0;
    });
    if (ListCommands().CloseWebVisitorChatForm)
        ListCommands().CloseWebVisitorChatForm(id);
}

// ---- Mouse ---------------------------------------------------------------------------------

void TZVS_WebVisitors::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                   int AHitTestIndex)
{
    TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnClickZone", [&] { AZone->SetSelected(!AZone->Selected()); });
}

void TZVS_WebVisitors::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                      int AHitTestIndex)
{
    TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnDblClickZone", [&] {
        if (ListCommands().OpenWebVisitorChatForm)
            ListCommands().OpenWebVisitorChatForm(VisitorOf(AZone)->VisitorID);
    });
}

void TZVS_WebVisitors::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                   int AY)
{
    TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
    Guard("OnZonePopup", [&] {
        FCurrentPopupZone = AZone;
        if (ListCommands().PopupWebVisitorsMenu)
            ListCommands().PopupWebVisitorsMenu(AZone, ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

// ---- Drawing -------------------------------------------------------------------------------

void TZVS_WebVisitors::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                                  const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &palette) {
        const TWebVisitor *visitor = VisitorOf(AZone);
        const int x = ARect.x(), y = ARect.y(), k = FrameCornerSize();
        const int right = x + ARect.width() - 2;
        const bool active = visitor->IsActive == 1;
        const QRect frame(x + 6, y + 4, 2 * k + 40, 2 * k + 40);
        DrawFrame(APainter, frame, true, AZone->Selected(), palette);
        const QRect picture = frame.adjusted(k, k, -k, -k);
        if (!FLargeWebVisitorImage.isNull()) {
            if (GlobalClient && GlobalClient->Logined() && active)
                APainter.drawImage(picture, FLargeWebVisitorImage);
            else
                TSkinHelper::DrawGrayImage(APainter, FLargeWebVisitorImage, picture);
        }
        // The age goes first, so that the lines stop short of it.
        const QString ago =
            GlobalClient ? GlobalClient->ServerInfo()->GetOffsetTimeStr(visitor->LastLoginTime)
                         : QString();
        const int agoWidth = TextWidth(ago, 12);
        DrawRowText(APainter, ago, 12, palette.Muted,
                    QRect(right - agoWidth, y + 36, agoWidth, 18));
        const int left = x + 54;
        const QString name = visitor->GetShowName();
        const int nameWidth = std::min(TextWidth(name, 12), right - left);
        DrawRowText(APainter, name, 12, palette.Text, QRect(left, y + 4, nameWidth, 18));
        const QString place =
            visitor->ClientLocation.isEmpty() ? visitor->ClientIPAddr : visitor->ClientLocation;
        const int placeLeft = left + nameWidth + 4;
        DrawRowText(APainter, place, 12, palette.Link,
                    QRect(placeLeft, y + 4, right - placeLeft, 18));
        DrawRowText(APainter,
                    Text("消息:%1 回复:%2").arg(visitor->SendMsgs).arg(visitor->RecvMsgs), 12,
                    palette.Muted, QRect(left, y + 20, right - left, 18));
        const QString visits = visitor->LoginTimes > 1
                                   ? Text("第%1次访问").arg(visitor->LoginTimes)
                                   : Text("首次访问");
        const int visitsRight = right - agoWidth - 4;
        DrawRowText(APainter, visits, 12, active ? ActiveColour : palette.Muted,
                    QRect(left, y + 36, visitsRight - left, 18));
    });
}

void TZVS_WebVisitors::OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect)
{
    TZVS_Base::OnDrawClient(ASender, APainter, ARect);
    Guard("OnDrawClient", [&] {
        if (FHasNoData)
            DrawNoDataPicture(APainter, ARect, FNoData_WebVisitors);
    });
}
