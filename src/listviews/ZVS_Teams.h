// What the groups list and the rooms list share: one expandable header row with one row per
// group (room) below it, drawn large or small and sorted by id or name; rows blink while the
// messaging side asks, double-clicks open the conversation, and the directory's notices
// change the rows and show notice popups. The two lists differ only in the table of their
// names (TTeamListKind) and in their team types.
#pragma once

#include "listviews/ZVS_Base.h"

#include <QByteArray>
#include <QImage>

#include <deque>
#include <memory>
#include <vector>

struct TTeamNotices;

// The names and wordings of one kind of list.
struct TTeamListKind {
    bool Room;
    const char *Unit, *Class;
    const char *HeaderName;
    const char *LargeImage, *SmallImage;
    // The unread line with the count for %1.
    const char *UnreadText;
    // Whether a large row shows the team's introduction as its second line.
    bool ShowsIntroduction;
    // Whether the view options are written to the configuration.
    bool SavesViewStyle;
    // Whether a refused creation with error code 9 is worded (13 always is).
    bool WordsNoAccountResource;
    const TTeamNotices &Notices;
};

template <class Tr> class TZVS_TeamList : public TZVS_Base {
public:
    using TTeam = typename Tr::Team;
    // 0 by name, 1 by id, as TGroupSortType and TRoomSortType count.
    enum { SortByName = 0, SortById = 1 };

    ~TZVS_TeamList() override;

    // Reads the view options and rebuilds the rows from the manager's list; after every
    // sign-in.
    void InitWhenLoginSuccess();

    bool LargeShow() const { return FLargeShow; }
    int SortType() const { return FSortType; }
    // Each does nothing for an unchanged value; otherwise re-lays out or re-sorts and saves.
    void SetLargeShow(bool AValue);
    void SetSortType(int AValue);
    void SaveViewStyle();
    void RebuildZoneHeight();
    void SortAllList();
    TZone *CurrentPopupZone() const { return FCurrentPopupZone; }
    static TTeam *TeamOf(const TZone *AZone);

    // The header: the first top-level zone; none when the list is empty.
    static TZone *FindZone_Teams(TZoneList &AList);
    // The first row of that id below a header.
    static TZone *FindZone_Team(TZoneList &AList, qint32 AId);
    static constexpr int GetLevel0Height() { return 26; }
    int GetLevel1Height() const { return FLargeShow ? 56 : 30; }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override;
    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override;
    void OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue) override;
    void OnBlinkZone(QObject *ASender, TZone *AZone, const QRect &ARect) override;
    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override;
    void OnClientPopup(QObject *ASender, int AX, int AY) override;
    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;
    void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                       int &AHitTestIndex) override;
    void OnAddBtnClick(QObject *ASender) override;

protected:
    TZVS_TeamList(QObject *AOwner, const TTeamListKind &AKind);

private:
    void InstallBindingEvents();
    int CompareTeams(TZone *A, TZone *B) const;
    // A row for the team below the header, the team kept alive while the row shows it.
    void AddTeamZone(TZone *AHeader, TTeam *ATeam);
    void AddTeam(qint32 AId);
    void RemoveTeam(qint32 AId);
    void SetBlinking(qint32 AId, bool AValue);
    void StopAllBlink();
    // The notice popup with the team's name (copied under the manager's lock) in %1, or
    // with the arguments AFill puts in; nothing for a team the manager does not know.
    template <typename Fill> void Hint(qint32 AId, bool ACanOpen, Fill AFill);
    void DrawTeam(QPainter &APainter, TZone *AZone, const QRect &ARect,
                  const TListPalette &APalette);

    const TTeamListKind &FKind;
    bool FLargeShow = true;
    int FSortType = SortById;
    QImage FLargeImage, FSmallImage;
    TZone *FCurrentPopupZone = nullptr;
    std::vector<std::shared_ptr<TTeam>> FHeldTeams;
    // The names the handlers log under.
    std::deque<QByteArray> FHandlerNames;
};
