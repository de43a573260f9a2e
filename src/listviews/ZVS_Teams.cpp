#include "listviews/ZVS_Teams.h"

#include "UI/MessageBox.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/ZoneView.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/Search.h"
#include "listviews/ListCommands.h"
#include "messaging/MessagingNotices.h"

#include <QCoreApplication>
#include <QPainter>

namespace {

constexpr int HeaderTag = 1;
constexpr int TeamTag = 2;
// The unread line of a row.
const QColor UnreadColour(131, 185, 121);

QString Text(const char *ASource)
{
    return QCoreApplication::translate("TZVS_TeamList", ASource);
}

// How the list reaches its manager and the team's id and name, by kind.
template <class Tr> struct TTeamAccess;

template <> struct TTeamAccess<TGroupTraits> {
    static TGroupManager *Manager()
    {
        return GlobalClient ? GlobalClient->GroupManager() : nullptr;
    }
    static TGroupList *List(TGroupManager *AManager) { return AManager->Groups(); }
    static TGroup *Find(TGroupManager *AManager, qint32 AId, bool ALock)
    {
        return AManager->FindGroup(AId, ALock);
    }
    static qint32 Id(const TGroup *ATeam) { return ATeam->GroupId(); }
    static const QString &Name(const TGroup *ATeam) { return ATeam->GroupName(); }
};

template <> struct TTeamAccess<TRoomTraits> {
    static TRoomManager *Manager() { return GlobalClient ? GlobalClient->RoomManager() : nullptr; }
    static TRoomList *List(TRoomManager *AManager) { return AManager->Rooms(); }
    static TRoom *Find(TRoomManager *AManager, qint32 AId, bool ALock)
    {
        return AManager->FindRoom(AId, ALock);
    }
    static qint32 Id(const TRoom *ATeam) { return ATeam->RoomId(); }
    static const QString &Name(const TRoom *ATeam) { return ATeam->RoomName(); }
};

// A user as the notices name him: the display name, with or without the id; the decimal id
// itself for a user the client does not know. Escaped, as the popups show HTML.
QString UserName(qint32 AUserId, bool AWithId)
{
    TOtherUser *user =
        GlobalClient ? GlobalClient->FindOtherUser(QString::number(AUserId)) : nullptr;
    // A user whose names have not arrived yet is named by the account, or the id, rather
    // than by an empty name.
    if (!user || (user->ActualName().isEmpty() && user->UserName().isEmpty()))
        return QString::number(AUserId);
    if (user->ActualName().isEmpty())
        return DisplayText(user->UserName()).toHtmlEscaped();
    return DisplayText(user->GetShowTrueName(AWithId)).toHtmlEscaped();
}

qint32 MyId()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserId() : 0;
}

// A blinking row shakes by one pixel, a blinking header's text flashes: the phase flips on
// each blink redraw.
void FlipBlink(TZone *AZone)
{
    if (AZone->Blinking() && AZone->BlinkRedraw())
        AZone->BlinkFlag = AZone->BlinkFlag ? 0 : 1;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

template <class Tr>
TZVS_TeamList<Tr>::TZVS_TeamList(QObject *AOwner, const TTeamListKind &AKind)
    : TZVS_Base(AOwner), FKind(AKind)
{
    SetLogNames(AKind.Unit, AKind.Class);
    if (ResourceManager) {
        FLargeImage = ResourceManager->GetImageByName(QLatin1String(AKind.LargeImage));
        FSmallImage = ResourceManager->GetImageByName(QLatin1String(AKind.SmallImage));
    }
    InstallBindingEvents();
}

template <class Tr> TZVS_TeamList<Tr>::~TZVS_TeamList()
{
    UnInstallBindingEvents();
}

template <class Tr> void TZVS_TeamList<Tr>::InstallBindingEvents()
{
    const TTeamNotices &n = FKind.Notices;
    const auto repaint = [this](auto...) { Repaint(); };
    const char *const kind = FKind.Room ? "Room" : "Group";
    // The handlers' names differ only by the kind's word; the list keeps the texts.
    const auto name = [this, kind](const char *APattern) {
        FHandlerNames.push_back(QString::fromLatin1(APattern).arg(QLatin1String(kind)).toLatin1());
        return FHandlerNames.back().constData();
    };
    // A team that could not be made is told by the window or menu that asked for it.
    Subscribe(n.OnAdd, name("OnClient_Add%1Execute"), [this](qint32 AId) { AddTeam(AId); });
    Subscribe(n.OnRemove, name("OnClient_Remove%1Execute"),
              [this](qint32 AId) { RemoveTeam(AId); });
    Subscribe(n.OnModify, name("OnClient_Modify%1Execute"), repaint);
    Subscribe(n.OnChangeOwner, name("OnClient_Change%1OwnerExecute"),
              [this](qint32 AId, qint32 APreviousOwner) {
                  qint32 owner = 0;
                  {
                      auto *manager = TTeamAccess<Tr>::Manager();
                      // The owner-change handler relies on the lookup's own lock.
                      if (TTeam *team =
                              manager ? TTeamAccess<Tr>::Find(manager, AId, true) : nullptr)
                          owner = team->OwnerId();
                  }
                  if (owner == MyId())
                      Hint(AId, true, [&](const QString &AName) {
                          return Text(FKind.Room ? "用户%1已将讨论组&quot;%2&quot;转让给了你。"
                                                 : "用户%1已将群&quot;%2&quot;转让给了你。")
                              .arg(UserName(APreviousOwner, true), AName);
                      });
                  else
                      Hint(AId, true, [&](const QString &AName) {
                          return Text(FKind.Room ? "讨论组&quot;%1&quot;已经成功转让给用户%2。"
                                                 : "群&quot;%1&quot;已经成功转让给用户%2。")
                              .arg(AName, UserName(owner, true));
                      });
              });
    Subscribe(n.OnModifyMember, name("OnClient_Modify%1MemberExecute"), repaint);
    if (!FKind.Room)
        Subscribe(OnJoinGroupSucceed, "OnClient_JoinGroupExecute",
                  [this](qint32 AId, qint32 AUserId) {
                      Hint(AId, true, [&](const QString &AName) {
                          return Text("&quot;%1&quot;加入了群&quot;%2&quot;。")
                              .arg(UserName(AUserId, false), AName);
                      });
                  });
    Subscribe(n.OnKickOut, name("OnClient_%1KickOutExecute"), [this](qint32 AId) {
        Hint(AId, false, [this](const QString &AName) {
            return Text(FKind.Room ? "你已退出了讨论组&quot;%1&quot;。"
                                   : "你已退出了群&quot;%1&quot;。")
                .arg(AName);
        });
    });
    Subscribe(n.OnDismiss, name("OnClient_%1DismissExecute"), [this](qint32 AId) {
        Hint(AId, false, [this](const QString &AName) {
            return Text(FKind.Room ? "讨论组&quot;%1&quot;已被解散。"
                                   : "群&quot;%1&quot;已被解散。")
                .arg(AName);
        });
    });
    Subscribe(n.OnBecomeManager, name("OnClient_Become%1ManagerExecute"),
              [this](qint32 AId, qint32 AFlag) {
                  Hint(AId, true, [&](const QString &AName) {
                      return (AFlag == 1
                                  ? Text(FKind.Room ? "你被设置为讨论组&quot;%1&quot;的管理员。"
                                                    : "你被设置为群&quot;%1&quot;的管理员。")
                                  : Text(FKind.Room ? "你被取消了讨论组&quot;%1&quot;的管理员。"
                                                    : "你被取消了群&quot;%1&quot;的管理员。"))
                          .arg(AName);
                  });
              });
    Subscribe(n.OnMemberExit, name("OnClient_%1MemberExitExecute"),
              [this](qint32 AId, qint32 AUserId) {
                  Hint(AId, true, [&](const QString &AName) {
                      return Text(FKind.Room ? "用户%1已退出了讨论组&quot;%2&quot;。"
                                             : "用户%1已退出了群&quot;%2&quot;。")
                          .arg(UserName(AUserId, true), AName);
                  });
              });
    Subscribe(n.OnStartBlink, name("OnClient_StartBlink%1Execute"),
              [this](qint32 AId) { SetBlinking(AId, true); });
    Subscribe(n.OnStopBlink, name("OnClient_StopBlink%1Execute"),
              [this](qint32 AId) { SetBlinking(AId, false); });
    Subscribe(Notices::OnStopAllBlink, "OnClient_StopAllBlinkExecute", [this] { StopAllBlink(); });
    // Both lists repaint their unread counts as they change.
    Subscribe(n.OnUpdateUnReadMsgNum, name("OnClient_Update%1UnReadMsgNumExecute"), repaint);
}

template <class Tr>
template <typename Fill>
void TZVS_TeamList<Tr>::Hint(qint32 AId, bool ACanOpen, Fill AFill)
{
    auto *manager = TTeamAccess<Tr>::Manager();
    if (!manager)
        return;
    QString name;
    {
        auto guard = manager->Guard();
        const TTeam *team = TTeamAccess<Tr>::Find(manager, AId, false);
        if (!team)
            return;
        name = TTeamAccess<Tr>::Name(team);
    }
    // The window opens outside the manager's lock.
    if (ListCommands().OpenTeamHintForm)
        ListCommands().OpenTeamHintForm(FKind.Room, AId, AFill(DisplayText(name).toHtmlEscaped()),
                                        ACanOpen);
}

// ---- The rows ------------------------------------------------------------------------------

template <class Tr> typename Tr::Team *TZVS_TeamList<Tr>::TeamOf(const TZone *AZone)
{
    return AZone && AZone->Tag == TeamTag ? static_cast<TTeam *>(AZone->Data) : nullptr;
}

template <class Tr> void TZVS_TeamList<Tr>::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        auto *manager = TTeamAccess<Tr>::Manager();
        if (!manager)
            return;
        // Both lists read the group options.
        if (TGeneralOptions *options = GlobalClient->Config()->GeneralOptions()) {
            FLargeShow = options->ZVS_Groups_LargeShow();
            FSortType = int(options->ZVS_Groups_SortType());
        }
        ChangeZones([&](TZoneList &AList) {
            AList.Clear();
            FCurrentPopupZone = nullptr;
            FHeldTeams.clear();
            TZone *header = AList.Add();
            header->SetHeight(GetLevel0Height());
            header->SetZoneName(Text(FKind.HeaderName));
            header->Tag = HeaderTag;
            header->SetExpanded(true);
            auto *teams = TTeamAccess<Tr>::List(manager);
            for (int i = 0; i < teams->Count(); ++i)
                AddTeamZone(header, teams->Items(i));
            header->ChildZones().SortList(
                [this](TZone *A, TZone *B) { return CompareTeams(A, B); });
        });
    });
}

template <class Tr> void TZVS_TeamList<Tr>::AddTeamZone(TZone *AHeader, TTeam *ATeam)
{
    FHeldTeams.push_back(ATeam->Shared());
    TZone *zone = AHeader->ChildZones().Add();
    zone->SetHeight(GetLevel1Height());
    zone->Data = ATeam;
    zone->Tag = TeamTag;
}

// By id or by name in code-unit order; any other sort type finds every pair equal. The
// zone list's sort is not stable.
template <class Tr> int TZVS_TeamList<Tr>::CompareTeams(TZone *A, TZone *B) const
{
    const TTeam *a = TeamOf(A), *b = TeamOf(B);
    if (FSortType == SortById) {
        const qint32 x = TTeamAccess<Tr>::Id(a), y = TTeamAccess<Tr>::Id(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (FSortType == SortByName) {
        const int order = TTeamAccess<Tr>::Name(a).compare(TTeamAccess<Tr>::Name(b));
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    return 0;
}

template <class Tr> void TZVS_TeamList<Tr>::SortAllList()
{
    ChangeZones([&](TZoneList &AList) {
        if (TZone *header = FindZone_Teams(AList))
            header->ChildZones().SortList(
                [this](TZone *A, TZone *B) { return CompareTeams(A, B); });
    });
}

template <class Tr> void TZVS_TeamList<Tr>::AddTeam(qint32 AId)
{
    auto *manager = TTeamAccess<Tr>::Manager();
    TTeam *team = manager ? TTeamAccess<Tr>::Find(manager, AId, true) : nullptr;
    if (!team)
        return;
    bool added = false;
    // Appended, unsorted: it takes its place at the next sort or sign-in.
    ChangeZones([&](TZoneList &AList) {
        if (TZone *header = FindZone_Teams(AList)) {
            AddTeamZone(header, team);
            added = true;
        }
    });
    if (!added || team->CreatorId() != MyId())
        return;
    const auto &open =
        FKind.Room ? ListCommands().OpenRoomChatForm : ListCommands().OpenGroupChatForm;
    if (open)
        open(AId);
}

template <class Tr> void TZVS_TeamList<Tr>::RemoveTeam(qint32 AId)
{
    // The team's windows close whether or not the list shows it (a list not filled yet).
    if (ListCommands().CloseTeamForms)
        ListCommands().CloseTeamForms(FKind.Room, AId);
    ChangeZones([&](TZoneList &AList) {
        TZone *zone = FindZone_Team(AList, AId);
        if (!zone)
            return;
        if (FCurrentPopupZone == zone)
            FCurrentPopupZone = nullptr;
        zone->ParentZone()->ChildZones().Remove(zone);
    });
}

template <class Tr> TZone *TZVS_TeamList<Tr>::FindZone_Teams(TZoneList &AList)
{
    return AList.Count() > 0 ? AList.Items(0) : nullptr;
}

template <class Tr> TZone *TZVS_TeamList<Tr>::FindZone_Team(TZoneList &AList, qint32 AId)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *header = AList.Items(i);
        if (header->Tag != HeaderTag)
            continue;
        for (int c = 0; c < header->ChildZones().Count(); ++c) {
            TZone *zone = header->ChildZones().Items(c);
            if (const TTeam *team = TeamOf(zone); team && TTeamAccess<Tr>::Id(team) == AId)
                return zone;
        }
    }
    return nullptr;
}

template <class Tr> void TZVS_TeamList<Tr>::SetBlinking(qint32 AId, bool AValue)
{
    ChangeZones([&](TZoneList &AList) {
        if (TZone *zone = FindZone_Team(AList, AId))
            zone->SetBlinking(AValue);
    });
}

template <class Tr> void TZVS_TeamList<Tr>::StopAllBlink()
{
    ChangeZones([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            TZone *header = AList.Items(i);
            header->SetBlinking(false);
            for (int c = 0; c < header->ChildZones().Count(); ++c)
                header->ChildZones().Items(c)->SetBlinking(false);
        }
    });
}

// ---- View options --------------------------------------------------------------------------

template <class Tr> void TZVS_TeamList<Tr>::SetLargeShow(bool AValue)
{
    if (FLargeShow == AValue)
        return;
    FLargeShow = AValue;
    RebuildZoneHeight();
    SaveViewStyle();
}

template <class Tr> void TZVS_TeamList<Tr>::SetSortType(int AValue)
{
    if (FSortType == AValue)
        return;
    FSortType = AValue;
    SortAllList();
    SaveViewStyle();
}

template <class Tr> void TZVS_TeamList<Tr>::SaveViewStyle()
{
    Guard("SaveViewStyle", [&] {
        if (!FKind.SavesViewStyle || !GlobalClient)
            return;
        TGeneralOptions *options = GlobalClient->Config()->GeneralOptions();
        options->SetZVS_Groups_LargeShow(FLargeShow);
        options->SetZVS_Groups_SortType(TGroupSortType(FSortType));
        CheckSettingsWritten(GlobalClient->Config()->SaveData());
    });
}

template <class Tr> void TZVS_TeamList<Tr>::RebuildZoneHeight()
{
    ChangeZones([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            TZoneList &children = AList.Items(i)->ChildZones();
            for (int c = 0; c < children.Count(); ++c) {
                TZone *zone = children.Items(c);
                zone->SetHeight(FLargeShow || zone->Selected() ? 56 : 30);
            }
        }
    });
}

// ---- Mouse ---------------------------------------------------------------------------------

template <class Tr>
void TZVS_TeamList<Tr>::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                    int AHitTestIndex)
{
    TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnClickZone", [&] {
        if (AZone->Tag == HeaderTag) {
            AZone->SetExpanded(!AZone->Expanded());
            UnselectZones(AZone->ChildZones());
        } else {
            AZone->SetSelected(true);
        }
    });
}

template <class Tr>
void TZVS_TeamList<Tr>::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                       int AHitTestIndex)
{
    TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnDblClickZone", [&] {
        const TTeam *team = AZone->Level() == 1 ? TeamOf(AZone) : nullptr;
        if (!team)
            return;
        if (AZone->Blinking())
            AZone->SetBlinking(false);
        const auto &open =
            FKind.Room ? ListCommands().OpenRoomChatForm : ListCommands().OpenGroupChatForm;
        if (open)
            open(TTeamAccess<Tr>::Id(team));
    });
}

template <class Tr>
void TZVS_TeamList<Tr>::OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                     bool AValue)
{
    TZVS_Base::OnSelectZone(ASender, AZone, ARect, AValue);
    Guard("OnSelectZone", [&] {
        if (AZone->Level() == 1 && !FLargeShow)
            AZone->SetHeight(AValue ? 56 : 30);
    });
}

template <class Tr>
void TZVS_TeamList<Tr>::OnBlinkZone(QObject *ASender, TZone *AZone, const QRect &ARect)
{
    TZVS_Base::OnBlinkZone(ASender, AZone, ARect);
    Guard("OnBlinkZone", [&] {
        TZone *header = AZone->Level() == 1 ? AZone->ParentZone() : nullptr;
        if (!header)
            return;
        // The header blinks while any of its rows does.
        bool any = AZone->Blinking();
        for (int c = 0; c < header->ChildZones().Count() && !any; ++c)
            any = header->ChildZones().Items(c)->Blinking();
        if (header->Blinking() != any)
            header->SetBlinking(any);
    });
}

template <class Tr>
void TZVS_TeamList<Tr>::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                    int AY)
{
    TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
    Guard("OnZonePopup", [&] {
        FCurrentPopupZone = AZone;
        const bool row = TeamOf(AZone) != nullptr;
        if (row)
            AZone->SetSelected(true);
        if (ListCommands().PopupTeamsMenu)
            ListCommands().PopupTeamsMenu(FKind.Room, row ? tpkTeam : tpkHeader, AZone,
                                          ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

template <class Tr> void TZVS_TeamList<Tr>::OnClientPopup(QObject *ASender, int AX, int AY)
{
    TZVS_Base::OnClientPopup(ASender, AX, AY);
    Guard("OnClientPopup", [&] {
        if (ListCommands().PopupTeamsMenu)
            ListCommands().PopupTeamsMenu(FKind.Room, tpkHeader, nullptr,
                                          ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

template <class Tr>
void TZVS_TeamList<Tr>::OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                      int AY, int &AHitTestIndex)
{
    TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
    Guard("OnZoneHitTest", [&] {
        if (ZoneView() && ZoneView()->cursor().shape() != Qt::ArrowCursor)
            ZoneView()->setCursor(Qt::ArrowCursor);
    });
}

template <class Tr> void TZVS_TeamList<Tr>::OnAddBtnClick(QObject *ASender)
{
    TZVS_Base::OnAddBtnClick(ASender);
    Guard("OnAddBtnClick", [&] {
        if (ListCommands().OpenAddTeamForm)
            ListCommands().OpenAddTeamForm(FKind.Room);
    });
}

// ---- Drawing -------------------------------------------------------------------------------

template <class Tr>
void TZVS_TeamList<Tr>::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                                   const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &palette) {
        if (AZone->Tag == TeamTag) {
            DrawTeam(APainter, AZone, ARect, palette);
            return;
        }
        if (AZone->Tag != HeaderTag)
            return;
        FlipBlink(AZone);
        DrawArrow(APainter, ARect.x(), ARect.y() + 4, AZone->Expanded(), palette);
        if (AZone->Blinking() && AZone->BlinkFlag == 1)
            return;
        const QString text =
            QStringLiteral("%1(%2)").arg(AZone->ZoneName()).arg(AZone->ChildZones().Count());
        DrawRowText(APainter, text, 12, palette.Text,
                    QRect(ARect.x() + 16, ARect.y(), ARect.width() - 18, ARect.height()),
                    Qt::AlignVCenter);
    });
}

template <class Tr>
void TZVS_TeamList<Tr>::DrawTeam(QPainter &APainter, TZone *AZone, const QRect &ARect,
                                 const TListPalette &APalette)
{
    const TTeam *team = TeamOf(AZone);
    int x = ARect.x(), y = ARect.y();
    if (AZone->Blinking()) {
        FlipBlink(AZone);
        if (AZone->BlinkFlag == 0) {
            --x;
            --y;
        }
    }
    const int right = ARect.x() + ARect.width() - 2;
    const int k = FrameCornerSize();
    const bool signedIn = GlobalClient && GlobalClient->Logined();
    const QString name = TTeamAccess<Tr>::Name(team);
    const qint32 unreadCount = team->UnReadMsgNum();
    const QString unread = unreadCount > 0 ? Text(FKind.UnreadText).arg(unreadCount) : QString();
    const bool large = FLargeShow || AZone->Selected();
    const int size = large ? 40 : 20;
    const QRect frame = large ? QRect(x + 6, y + 4, 2 * k + 40, 2 * k + 40)
                              : QRect(x + 6, y + 2, 2 * k + 20, 2 * k + 20);
    DrawFrame(APainter, frame, large, AZone->Selected(), APalette);
    const QRect picture(frame.x() + k, frame.y() + k, size, size);
    const QImage &image = large ? FLargeImage : FSmallImage;
    if (!image.isNull()) {
        if (signedIn)
            APainter.drawImage(picture, image);
        else
            TSkinHelper::DrawGrayImage(APainter, image, picture);
    }
    if (large) {
        const int left = x + 54;
        DrawRowText(APainter, name, 12, APalette.Text, QRect(left, y + 4, right - left, 18));
        if (FKind.ShowsIntroduction)
            DrawRowText(APainter, team->Introduction(), 12, APalette.Muted,
                        QRect(left, y + 20, right - left, 18));
        DrawRowText(APainter, unread, 12, UnreadColour, QRect(left, y + 36, right - left, 18));
        return;
    }
    const int left = x + 34;
    const int nameWidth = std::min(TextWidth(name, 12), right - left);
    DrawRowText(APainter, name, 12, APalette.Text, QRect(left, y, nameWidth, ARect.height()),
                Qt::AlignVCenter);
    const int unreadLeft = left + nameWidth + 6;
    DrawRowText(APainter, unread, 12, UnreadColour,
                QRect(unreadLeft, y, right - unreadLeft, ARect.height()), Qt::AlignVCenter);
}

template class TZVS_TeamList<TGroupTraits>;
template class TZVS_TeamList<TRoomTraits>;
