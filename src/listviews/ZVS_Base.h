// The common base of the roster lists: a non-visual source that fills one page of a zone view
// (or a whole view), draws its zones and turns the view's zone events into virtual operations.
// It takes the page's or view's handlers over, keeping the previous ones and calling them
// first, and gives them back when it is attached elsewhere.
#pragma once

#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/ExceptionLogger.h"
#include "core/Notices.h"
#include "core/Types.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>

#include <exception>
#include <memory>
#include <vector>

class TContact;
class TOtherUser;
class TRyZoneView;

// The colours a list writes with, chosen by the surface under the rows so that every text
// reads at 4.5:1 or better in light and dark themes.
struct TListPalette {
    QColor Text;     // names
    QColor Muted;    // second lines and counts
    QColor Link;     // links and the drop target's outline
    QColor Hover;    // the plate under the mouse or pressed
    QColor Selected; // the selected row's plate, where the skin has no image for it
    QColor Line;     // face frames and separators
};

class TZVS_Base : public QObject {
public:
    // The owner (the zone view, or the form that holds it) frees the source.
    explicit TZVS_Base(QObject *AOwner);
    ~TZVS_Base() override;

    TRyZoneView *ZoneView() const { return FZoneView; }
    TRyZonePage *ZonePage() const { return FZonePage; }
    // Attaches to a whole view (all events but the add button), giving the previously held
    // view its handlers back first; null detaches.
    void SetZoneView(TRyZoneView *AValue);
    // Attaches to one page (its thirteen events), giving the previously held page its
    // handlers back first; null detaches from page and view.
    void SetZonePage(TRyZonePage *AValue);

    // The zone events, in the view's order. Each calls the handler the page or view had
    // before the source took over; OnDrawZone then draws the row's background.
    virtual void OnAdjustZoneRect(QObject *ASender, TZone *AZone, QRect &ARect);
    virtual void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                             int AHitTestIndex);
    virtual void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                int AHitTestIndex);
    virtual void OnExpandZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue);
    virtual void OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue);
    virtual void OnBlinkZone(QObject *ASender, TZone *AZone, const QRect &ARect);
    virtual void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY);
    virtual void OnClientPopup(QObject *ASender, int AX, int AY);
    virtual void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                            const QRect &ARect);
    virtual void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect);
    virtual void OnPaintTimer(QObject *ASender, TZone *AZone, const QRect &ARect, bool &AHandle,
                              bool &ARedraw);
    virtual void OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                               int &AHitTestIndex);
    virtual void OnAddBtnClick(QObject *ASender);

    // Deselects every selected zone of the list and of the lists below it.
    static void UnselectZones(TZoneList &AList);
    // What the rows at ARect are drawn with, read from what APainter has drawn under them.
    TListPalette PaletteFor(QPainter &APainter, const QRect &ARect) const;

protected:
    // Runs the body; a failure is logged under "Class.AMethod" and swallowed.
    template <typename Body> void Guard(const char *AMethod, Body &&ABody) const
    {
        FLog.Guard(AMethod, std::forward<Body>(ABody));
    }
    // The unit and class a concrete list logs under.
    void SetLogNames(const char *AUnit, const char *AClass);

    // Every change of the zone tree: one update block and the zone-list lock of the source's
    // page (the active page for a whole view), so the view repaints once.
    template <typename Change> void ChangeZones(Change &&AChange)
    {
        if (!FZoneView)
            return;
        BeginZoneChange();
        try {
            AChange(*FLockedList);
        } catch (...) {
            EndZoneChange();
            throw;
        }
        EndZoneChange();
    }
    void Repaint() const;

    // A row drawn by a list (from its OnDrawZone): the base's background first, then ADraw
    // with the palette read before the background, smoothly, inside the guard.
    template <typename Draw>
    void DrawZoneWith(QObject *ASender, QPainter &APainter, TZone *AZone, const QRect &ARect,
                      Draw &&ADraw)
    {
        const TListPalette palette = PaletteFor(APainter, ARect);
        TZVS_Base::OnDrawZone(ASender, APainter, AZone, ARect);
        Guard("OnDrawZone", [&] {
            APainter.setRenderHint(QPainter::Antialiasing);
            APainter.setRenderHint(QPainter::SmoothPixmapTransform);
            ADraw(palette);
        });
    }

    // A face frame (the skin's image, or a thin rounded line), AActive for a selected row.
    void DrawFrame(QPainter &APainter, const QRect &ARect, bool ALarge, bool AActive,
                   const TListPalette &APalette) const;
    // A group's arrow at (AX, AY), open or closed.
    void DrawArrow(QPainter &APainter, int AX, int AY, bool AExpanded,
                   const TListPalette &APalette) const;
    // The plate behind a row button under the mouse, or pressed.
    void DrawButtonPlate(QPainter &APainter, const QRect &ARect, bool ADown,
                         const TListPalette &APalette) const;
    int FrameCornerSize() const { return FFrameCornerSize; }

    // ---- What the lists that show users share ----
    // Online in the lists: neither offline nor hidden.
    static bool IsOnline(const TOtherUser *AUser);
    static TLoginStatus OwnStatus();
    static bool IsSignedInUser(qint32 AUserId);
    // A text from the rectangle's left in the interface font at ASize pixels, cut with an
    // ellipsis where the rectangle ends; vertical placement by AFlags.
    static void DrawRowText(QPainter &APainter, const QString &AText, int ASize,
                            const QColor &AColour, const QRect &ARect, int AFlags = Qt::AlignTop);
    static int TextWidth(const QString &AText, int ASize);
    // The status mark of an online user; null for the others.
    static const QImage *StatusImage(TLoginStatus AStatus);
    // A user's face in AFace (40 or 20 pixels): in colour by client type while both the user
    // and the signed-in user are online, else grey; a default face until the user's own.
    void DrawFace(QPainter &APainter, TOtherUser *AUser, const QRect &AFace, bool ALarge,
                  bool ASelected);
    // The icons of a contact's settings, right to left from ARight.
    void DrawSettingIcons(QPainter &APainter, const TContact *AContact, int ARight, int AY,
                          int AHeight, const TListPalette &APalette);
    // A glyph of the pack (drawn dark, for light surfaces), in the palette's muted text colour
    // where the surface is dark.
    static void DrawGlyph(QPainter &APainter, const QRect &ARect, const QImage &AImage,
                          const TListPalette &APalette);
    // The large contact row from (AX0, AY0): frame, face, status, name, signature, setting
    // icons, and AButtons row buttons while the mouse is over the row or presses it.
    void DrawLargeContact(QPainter &APainter, TZone *AZone, TContact *AContact, int AX0, int AY0,
                          const QRect &ARect, const TListPalette &APalette, int AButtons);
    // The row buttons of a large row, whose top-left is ARect's.
    static QRect GetLargeIconRect(const QRect &ARect, int AIndex);
    // The view's hint for row button AIndex (the SMS button names the mobile number), or no
    // hint at all for -1.
    void ShowRowButtonHint(int AIndex, const QString &AMobile);
    // A click on row button AIndex of a user's row: the SMS window, or the chosen files sent
    // to the user through the conversation they go through, opened first: the own devices'
    // for the signed-in user, the user's chat for the others.
    void RunRowButton(int AIndex, qint32 AUserId);

    // A notice's handler that runs inside the guard, logged under its own name; the
    // subscription lives until UnInstallBindingEvents.
    template <typename Notice, typename Handler>
    void Subscribe(const Notice &ANotice, const char *AName, Handler AHandler)
    {
        FBindings.push_back(ANotice.Subscribe([this, AName, AHandler](auto... AArgs) {
            Guard(AName, [&] { AHandler(AArgs...); });
        }));
    }
    // The other users' notices every list of users follows: AStatus on a sign-in, a sign-out
    // or a status change, AInfo on changed details; a new signature, face or photo repaints.
    template <typename Status, typename Info> void SubscribeOtherUsers(Status AStatus, Info AInfo)
    {
        const auto repaint = [this](auto...) { Repaint(); };
        Subscribe(Notices::OnOtherUserLogin, "OnClient_OtherUserLoginExecute", AStatus);
        Subscribe(Notices::OnOtherUserLogout, "OnClient_OtherUserLogoutExecute", AStatus);
        Subscribe(Notices::OnOtherUserLoginStatusChanged,
                  "OnClient_OtherUserLoginStatusChangedExecute", AStatus);
        Subscribe(Notices::OnOtherUserInfoChanged, "OnClient_OtherUserInfoChangedExecute", AInfo);
        Subscribe(Notices::OnOtherUserSignatureChanged,
                  "OnClient_OtherUserSignatureChangedExecute", repaint);
        Subscribe(Notices::OnOtherUserFaceChanged, "OnClient_OtherUserFaceChangedExecute",
                  repaint);
        Subscribe(Notices::OnOtherUserPhotoChanged, "OnClient_OtherUserPhotoChangedExecute",
                  repaint);
    }
    void UnInstallBindingEvents();
    // An empty list's picture in its own size, centred, 60 pixels below the top.
    static void DrawNoDataPicture(QPainter &APainter, const QRect &ARect, const QImage &APicture);

    QImage FHideWhenOnlineBitmap, FOnlineWhenHideBitmap, FRemindMeWhenLoginBitmap,
        FNoMessageBitmap, FSendSMSBitmap, FSendFileBitmap;

private:
    void TakeOver(TZoneEvents &AEvents, bool APage);
    void GiveBack(TZoneEvents &AEvents, bool APage);
    void BeginZoneChange();
    void EndZoneChange();
    void DrawZoneBackground(QPainter &APainter, TZone *AZone, const QRect &ARect);

    QPointer<TRyZoneView> FZoneView;
    TRyZonePage *FZonePage = nullptr;
    // Whether the view's own handlers were taken over (SetZoneView).
    bool FViewTaken = false;
    // The handlers the page or view had before; only the thirteen events are used.
    TZoneEvents FOld;
    TZoneList *FLockedList = nullptr;
    TLogScope FLog{LogException, "Main.bpl", "ZVS_Base", "TZVS_Base"};

    QImage FZoneHover, FZoneDown, FZoneSelected, FCollapsed, FExpanded;
    QImage FLargeFrame_Normal, FLargeFrame_Active, FSmallFrame_Normal, FSmallFrame_Active;
    int FFrameCornerSize = 3;
    QImage FButtonHover, FButtonDown;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

// The unit routine of a list: the first call creates the one instance (AInstance), owned by
// the target's view; a later call detaches it. Then it is attached to the target, a page or a
// whole view. Without a target on the first call nothing is created.
template <typename List, typename Target> void InitListSource(List *&AInstance, Target *ATarget)
{
    constexpr bool page = std::is_same_v<Target, TRyZonePage>;
    const auto attach = [&](Target *AValue) {
        if constexpr (page)
            AInstance->SetZonePage(AValue);
        else
            AInstance->SetZoneView(AValue);
    };
    if (AInstance) {
        attach(nullptr);
    } else {
        if (!ATarget)
            return;
        if constexpr (page)
            AInstance = new List(ATarget->ZoneView());
        else
            AInstance = new List(ATarget);
    }
    if (ATarget)
        attach(ATarget);
}
