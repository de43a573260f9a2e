/*
 * Hooks a list into a zone view by swapping the event handlers of a page or of the view, and gives
 * its rows a common look. An event then runs from the view through a lambda into the list's
 * method, which calls the replaced handler from FOld before anything else. FOld holds a single
 * set, so handlers are given back before others are taken. Changes to the zones belong between
 * BeginZoneChange and EndZoneChange. The drawing methods share a palette worked out for each
 * rectangle and draw plain shapes where the skin has no image.
 */
#include "listviews/ZVS_Base.h"

#include "UI/ControlsCommon.h"
#include "UI/CustomControl.h"
#include "UI/GlyphInk.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "listviews/ListCommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace {

QImage StyleImage(const char *AName)
{
    return SkinManager->GetStyleImageByName(QStringLiteral("ControlStyle\\ZoneView\\Default\\")
                                            + QLatin1String(AName));
}

// Without a ResourceManager the image is null, and the drawing code must cope with that: DrawGlyph
// skips a null image.
QImage ResourceImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QLatin1String(AName)) : QImage();
}

QString Text(const char *ASource)
{
    return QCoreApplication::translate("TZVS_Base", ASource);
}

// qGray weighs the channels as (11 r + 16 g + 5 b) / 32. Navy (0, 0, 128) gives 20 and counts as
// dark; a mid blue (0, 120, 215) gives 93 and does not.
bool IsDark(const QColor &AColour)
{
    return qGray(AColour.rgb()) < 80;
}

// Calls every one of the thirteen events of a page (the view has all but the add button).
template <typename F> void ForEachEvent(bool APage, F &&AVisit)
{
    // TakeOver saves and GiveBack restores through this one list of members. An event that
    // TakeOver replaces but this list lacks would be neither saved nor restored, and its lambda
    // would stay behind in the view.
    AVisit(&TZoneEvents::OnAdjustZoneRect);
    AVisit(&TZoneEvents::OnClickZone);
    AVisit(&TZoneEvents::OnDblClickZone);
    AVisit(&TZoneEvents::OnExpandZone);
    AVisit(&TZoneEvents::OnSelectZone);
    AVisit(&TZoneEvents::OnBlinkZone);
    AVisit(&TZoneEvents::OnClientPopup);
    AVisit(&TZoneEvents::OnZonePopup);
    AVisit(&TZoneEvents::OnDrawZone);
    AVisit(&TZoneEvents::OnDrawClient);
    AVisit(&TZoneEvents::OnPaintTimer);
    AVisit(&TZoneEvents::OnZoneHitTest);
    if (APage)
        AVisit(&TZoneEvents::OnAddBtnClick);
}

} // namespace

// The skin images are loaded once, so SkinManager must exist before a list is built. Images the
// skin lacks stay null, and the drawing methods test for that and draw a shape instead.
TZVS_Base::TZVS_Base(QObject *AOwner) : QObject(AOwner)
{
    FZoneHover = StyleImage("ZoneHover.png");
    FZoneDown = StyleImage("ZoneDown.png");
    FZoneSelected = StyleImage("ZoneSelected.png");
    FCollapsed = StyleImage("Collapsed.png");
    FExpanded = StyleImage("Expanded.png");
    FLargeFrame_Normal = StyleImage("LargeFrame_Normal.png");
    FLargeFrame_Active = StyleImage("LargeFrame_Active.png");
    FSmallFrame_Normal = StyleImage("SmallFrame_Normal.png");
    FSmallFrame_Active = StyleImage("SmallFrame_Active.png");
    FFrameCornerSize = SkinManager->GetStyleInt32ByName(
        QStringLiteral("ControlStyle\\ZoneView\\Default\\FrameCornerSize"), 3);
    FButtonHover = StyleImage("ButtonHover.png");
    FButtonDown = StyleImage("ButtonDown.png");
    FHideWhenOnlineBitmap = ResourceImage("ContactView\\hidewhenonline.png");
    FOnlineWhenHideBitmap = ResourceImage("ContactView\\onlinewhenhide.png");
    FRemindMeWhenLoginBitmap = ResourceImage("ContactView\\remindmewhenlogin.png");
    FNoMessageBitmap = ResourceImage("ContactView\\nomessage.png");
    FSendSMSBitmap = ResourceImage("ContactView\\sendsms.png");
    FSendFileBitmap = ResourceImage("ContactView\\sendfile.png");
}

// The source lives as long as its view; it leaves the handlers where they are.
TZVS_Base::~TZVS_Base() = default;

void TZVS_Base::SetLogNames(const char *AUnit, const char *AClass)
{
    FLog = TLogScope(LogException, "Main.bpl", AUnit, AClass);
}

// ---- Attaching -----------------------------------------------------------------------------

void TZVS_Base::TakeOver(TZoneEvents &AEvents, bool APage)
{
    // The old handlers must be copied before the assignments below overwrite them. The visitor is
    // a generic lambda because each member has its own function type.
    ForEachEvent(APage, [&](auto AMember) { FOld.*AMember = AEvents.*AMember; });
    // The lambdas hold a bare this and forward to the methods, so a derived list's override, such
    // as that of OnClickZone, is what runs. The list must therefore outlive every event its view
    // still raises.
    AEvents.OnAdjustZoneRect = [this](QObject *S, TZone *Z, QRect &R) {
        OnAdjustZoneRect(S, Z, R);
    };
    AEvents.OnClickZone = [this](QObject *S, TZone *Z, const QRect &R, int I) {
        OnClickZone(S, Z, R, I);
    };
    AEvents.OnDblClickZone = [this](QObject *S, TZone *Z, const QRect &R, int I) {
        OnDblClickZone(S, Z, R, I);
    };
    AEvents.OnExpandZone = [this](QObject *S, TZone *Z, const QRect &R, bool V) {
        OnExpandZone(S, Z, R, V);
    };
    AEvents.OnSelectZone = [this](QObject *S, TZone *Z, const QRect &R, bool V) {
        OnSelectZone(S, Z, R, V);
    };
    AEvents.OnBlinkZone = [this](QObject *S, TZone *Z, const QRect &R) { OnBlinkZone(S, Z, R); };
    AEvents.OnClientPopup = [this](QObject *S, int X, int Y) { OnClientPopup(S, X, Y); };
    AEvents.OnZonePopup = [this](QObject *S, TZone *Z, const QRect &R, int X, int Y) {
        OnZonePopup(S, Z, R, X, Y);
    };
    AEvents.OnDrawZone = [this](QObject *S, QPainter &P, TZone *Z, const QRect &R) {
        OnDrawZone(S, P, Z, R);
    };
    AEvents.OnDrawClient = [this](QObject *S, QPainter &P, const QRect &R) {
        OnDrawClient(S, P, R);
    };
    AEvents.OnPaintTimer = [this](QObject *S, TZone *Z, const QRect &R, bool &H, bool &D) {
        OnPaintTimer(S, Z, R, H, D);
    };
    AEvents.OnZoneHitTest = [this](QObject *S, TZone *Z, const QRect &R, int X, int Y, int &I) {
        OnZoneHitTest(S, Z, R, X, Y, I);
    };
    // The add button is the page's alone. APage must have the same value here as in the matching
    // GiveBack, or that handler is left unrestored.
    if (APage)
        AEvents.OnAddBtnClick = [this](QObject *S) { OnAddBtnClick(S); };
}

void TZVS_Base::GiveBack(TZoneEvents &AEvents, bool APage)
{
    // Clearing each saved handler lets go of whatever it captured, and the event methods then find
    // it empty and skip it.
    ForEachEvent(APage, [&](auto AMember) {
        AEvents.*AMember = FOld.*AMember;
        FOld.*AMember = nullptr;
    });
}

// Null detaches the list. Giving back before taking over also makes it possible to set the same
// page twice: otherwise FOld would receive this list's own lambdas, and each event would call
// itself without end.
void TZVS_Base::SetZonePage(TRyZonePage *AValue)
{
    Guard("SetZonePage", [&] {
        if (FZonePage)
            GiveBack(FZonePage->Events(), true);
        FZonePage = AValue;
        FZoneView = AValue ? AValue->ZoneView() : nullptr;
        // The view is known here only through its page, and its own event set is not taken. The
        // flag keeps a later SetZoneView from giving back to it.
        FViewTaken = false;
        if (AValue)
            TakeOver(AValue->Events(), true);
    });
}

void TZVS_Base::SetZoneView(TRyZoneView *AValue)
{
    Guard("SetZoneView", [&] {
        // Without the flag, a view that came from SetZonePage would be handed the handlers saved
        // from the page, as FOld does not record where its contents came from.
        if (FZoneView && FViewTaken)
            GiveBack(FZoneView->Events(), false);
        FZoneView = AValue;
        FViewTaken = AValue != nullptr;
        if (AValue)
            TakeOver(AValue->Events(), false);
    });
}

// ---- Zone-tree changes ---------------------------------------------------------------------

void TZVS_Base::BeginZoneChange()
{
    // A view must be attached, as FZoneView is used untested. Updates are held back before the
    // list is locked, and FLockedList may be used only until EndZoneChange, which has to follow
    // every call, also when the change in between fails.
    FZoneView->BeginUpdate();
    FLockedList = FZoneView->LockZoneList(FZonePage);
}

void TZVS_Base::EndZoneChange()
{
    // The steps of BeginZoneChange are undone in reverse. The pointer goes first, so that nothing
    // reaches the list through it once the lock is released.
    FLockedList = nullptr;
    FZoneView->UnLockZoneList();
    FZoneView->EndUpdate();
}

void TZVS_Base::Repaint() const
{
    if (FZoneView)
        FZoneView->RedrawView();
}

// ---- The zone events -----------------------------------------------------------------------

// Each event runs the previous handler first; a failing one ends the event, logged.
#define ZVS_CALL_OLD(Event, ...)                                                                  \
    Guard(#Event, [&] {                                                                           \
        if (FOld.Event)                                                                           \
            FOld.Event(__VA_ARGS__);                                                              \
    })

// The macro's lambda captures by reference, so a rectangle that the previous handler changes
// reaches the view. The two flags of OnPaintTimer and the index of OnZoneHitTest travel back the
// same way.
void TZVS_Base::OnAdjustZoneRect(QObject *ASender, TZone *AZone, QRect &ARect)
{
    ZVS_CALL_OLD(OnAdjustZoneRect, ASender, AZone, ARect);
}

void TZVS_Base::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect, int AIndex)
{
    ZVS_CALL_OLD(OnClickZone, ASender, AZone, ARect, AIndex);
}

void TZVS_Base::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect, int AIndex)
{
    ZVS_CALL_OLD(OnDblClickZone, ASender, AZone, ARect, AIndex);
}

void TZVS_Base::OnExpandZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue)
{
    ZVS_CALL_OLD(OnExpandZone, ASender, AZone, ARect, AValue);
}

void TZVS_Base::OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue)
{
    ZVS_CALL_OLD(OnSelectZone, ASender, AZone, ARect, AValue);
}

void TZVS_Base::OnBlinkZone(QObject *ASender, TZone *AZone, const QRect &ARect)
{
    ZVS_CALL_OLD(OnBlinkZone, ASender, AZone, ARect);
}

void TZVS_Base::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY)
{
    ZVS_CALL_OLD(OnZonePopup, ASender, AZone, ARect, AX, AY);
}

void TZVS_Base::OnClientPopup(QObject *ASender, int AX, int AY)
{
    ZVS_CALL_OLD(OnClientPopup, ASender, AX, AY);
}

void TZVS_Base::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    // Both steps share one guard, so a failing previous handler also leaves out the background. A
    // derived list has to call this before it draws its own content, or the plate would cover its
    // text.
    Guard("OnDrawZone", [&] {
        if (FOld.OnDrawZone)
            FOld.OnDrawZone(ASender, APainter, AZone, ARect);
        DrawZoneBackground(APainter, AZone, ARect);
    });
}

void TZVS_Base::OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect)
{
    ZVS_CALL_OLD(OnDrawClient, ASender, APainter, ARect);
}

void TZVS_Base::OnPaintTimer(QObject *ASender, TZone *AZone, const QRect &ARect, bool &AHandle,
                             bool &ARedraw)
{
    ZVS_CALL_OLD(OnPaintTimer, ASender, AZone, ARect, AHandle, ARedraw);
}

void TZVS_Base::OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                              int &AHitTestIndex)
{
    ZVS_CALL_OLD(OnZoneHitTest, ASender, AZone, ARect, AX, AY, AHitTestIndex);
}

void TZVS_Base::OnAddBtnClick(QObject *ASender)
{
    ZVS_CALL_OLD(OnAddBtnClick, ASender);
}

#undef ZVS_CALL_OLD

// ---- Drawing -------------------------------------------------------------------------------

TListPalette TZVS_Base::PaletteFor(QPainter &APainter, const QRect &ARect) const
{
    // The surface is judged by the text colour that suits this very rectangle, not by a global
    // setting, so rows over different parts of a skin may get different palettes.
    const bool darkSurface =
        BestTextColorUnder(APainter, ARect) != TSkinHelper::FromQColor(LightPalette().Text);
    const QColor theme = ThemeColor();
    // The theme colour marks rows, unless it is too dark to show on the surface.
    const QColor mark = IsDark(theme) ? LightPalette().Muted : theme;
    // The leading colons are needed: inside the class the plain name finds this method, which
    // takes other arguments, and not the free function.
    const TPalette &palette = ::PaletteFor(darkSurface);
    const QColor accent = LightPalette().Accent;
    // The selected plate stays light enough (dark enough on a dark surface) for second lines
    // and links to read on it; links in the light list take the darker accent for the same
    // reason.
    if (darkSurface)
        return {palette.Text,     palette.TextSecondary, palette.Link,
                palette.RowHover, WithAlpha(accent, 70), palette.RowLine};
    // Hover is a lighter tint than the selection, so that the two never look alike.
    return {palette.Text,        palette.TextSecondary, palette.AccentDark,
            WithAlpha(mark, 22), palette.AccentTint,   palette.RowLine};
}

// One state wins, in this order: selected, under the mouse or pressed, then fading after the mouse
// has left. The caller's pen, brush and render hints are restored at the end.
void TZVS_Base::DrawZoneBackground(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    const TListPalette palette = PaletteFor(APainter, ARect);
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(Qt::NoPen);
    // The plate is inset so that neighbouring rows do not touch: a row of 200 by 50 gets a plate
    // of 195 by 49. A skin image for the selected state fills the whole row instead.
    const QRectF plate = QRectF(ARect).adjusted(2.5, 0.5, -2.5, -0.5);
    if (AZone->Selected()) {
        if (!FZoneSelected.isNull()) {
            TSkinHelper::DrawButton(APainter, FZoneSelected, ARect, 8);
        } else {
            APainter.setBrush(palette.Selected);
            APainter.drawRoundedRect(plate, 4, 4);
        }
    } else if (AZone->MouseDown() || AZone->MouseOver()) {
        APainter.setBrush(palette.Hover);
        APainter.drawRoundedRect(plate, 4, 4);
    } else if (FZoneView && FZoneView->ShadeTimerEnable() && AZone->ShadeCount() > 0) {
        // The hover plate fades with the count. Ten or more gives 40 and the full hover alpha;
        // with a hover alpha of 22, a count of 5 gives 20 and thus 11, and a count of 3 gives 12
        // and thus 6, as the division drops the rest.
        const int alpha = std::clamp(4 * AZone->ShadeCount(), 0, 40);
        APainter.setBrush(WithAlpha(palette.Hover, palette.Hover.alpha() * alpha / 40));
        APainter.drawRoundedRect(plate, 4, 4);
    }
    APainter.restore();
}

void TZVS_Base::DrawFrame(QPainter &APainter, const QRect &ARect, bool ALarge, bool AActive,
                          const TListPalette &APalette) const
{
    const QImage &image = ALarge ? (AActive ? FLargeFrame_Active : FLargeFrame_Normal)
                                 : (AActive ? FSmallFrame_Active : FSmallFrame_Normal);
    if (!image.isNull()) {
        TSkinHelper::DrawButton(APainter, image, ARect, FFrameCornerSize);
        return;
    }
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setBrush(Qt::NoBrush);
    APainter.setPen(QPen(AActive ? APalette.Link : APalette.Line, 1));
    const qreal radius = ALarge ? 6 : 4;
    // The half pixel puts the one-pixel pen onto whole pixels: a frame from x 6 to 52 is stroked
    // along 6.5 and 51.5, filling the columns 6 and 51. Without it the line would smear over two
    // columns.
    APainter.drawRoundedRect(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    APainter.restore();
}

void TZVS_Base::DrawArrow(QPainter &APainter, int AX, int AY, bool AExpanded,
                          const TListPalette &APalette) const
{
    const QImage &image = AExpanded ? FExpanded : FCollapsed;
    if (!image.isNull()) {
        APainter.drawImage(AX, AY, image);
        return;
    }
    // A 16-pixel chevron that turns down when the group is open.
    TSkinHelper::DrawChevron(APainter, QPointF(AX + 8, AY + 8.5), AExpanded, APalette.Muted);
}

void TZVS_Base::DrawButtonPlate(QPainter &APainter, const QRect &ARect, bool ADown,
                                const TListPalette &APalette) const
{
    const QImage &image = ADown ? FButtonDown : FButtonHover;
    if (!image.isNull()) {
        TSkinHelper::DrawButton(APainter, image, ARect, 4);
        return;
    }
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(Qt::NoPen);
    // The plate is the link colour made translucent, twice as strong while pressed, so the row's
    // own background still shows through.
    QColor plate = APalette.Link;
    plate.setAlpha(ADown ? 90 : 45);
    APainter.setBrush(plate);
    APainter.drawRoundedRect(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    APainter.restore();
}

// ---- Users ---------------------------------------------------------------------------------

bool TZVS_Base::IsOnline(const TOtherUser *AUser)
{
    // A hidden contact counts as offline, so callers draw the face grey and leave out the status
    // image.
    return AUser->LoginStatus() != lsOffline && AUser->LoginStatus() != lsHide;
}

TLoginStatus TZVS_Base::OwnStatus()
{
    // With no client or no signed-in user the answer is offline, which makes DrawFace grey out
    // every contact.
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->LoginStatus()
                                                       : lsOffline;
}

bool TZVS_Base::IsSignedInUser(qint32 AUserId)
{
    return GlobalClient && GlobalClient->CurrentUser()
           && GlobalClient->CurrentUser()->UserId() == AUserId;
}

// AFlags adds the vertical alignment to the fixed left one. The font and the pen stay set on the
// painter afterwards, so a caller that draws text of its own must set both again.
void TZVS_Base::DrawRowText(QPainter &APainter, const QString &AText, int ASize,
                            const QColor &AColour, const QRect &ARect, int AFlags)
{
    if (AText.isEmpty() || ARect.width() <= 0)
        return;
    const QFont font = TSkinHelper::MakeFont(UIFontName, ASize, {});
    APainter.setFont(font);
    APainter.setPen(AColour);
    // Rows show names, signatures and introductions that others wrote.
    const QString text =
        QFontMetrics(font).elidedText(DisplayText(AText), Qt::ElideRight, ARect.width());
    APainter.drawText(ARect, Qt::AlignLeft | AFlags | Qt::TextSingleLine, text);
}

int TZVS_Base::TextWidth(const QString &AText, int ASize)
{
    return AText.isEmpty()
               ? 0
               : TSkinHelper::GetTextWidth(AText, TSkinHelper::MakeFont(UIFontName, ASize, {}));
}

// The image belongs to ResourceManager and must not be freed. Offline, hidden and unlisted states
// give null, as does a missing ResourceManager, so callers test the pointer before using it.
const QImage *TZVS_Base::StatusImage(TLoginStatus AStatus)
{
    if (!ResourceManager)
        return nullptr;
    switch (AStatus) {
    case lsOnline:
    case lsPush:
        return &ResourceManager->LoginStatus_Online();
    case lsLeave:
        return &ResourceManager->LoginStatus_Leave();
    case lsBusy:
        return &ResourceManager->LoginStatus_Busy();
    case lsQuiet:
        return &ResourceManager->LoginStatus_Quiet();
    default:
        return nullptr;
    }
}

void TZVS_Base::DrawFace(QPainter &APainter, TOtherUser *AContact, const QRect &AFace, bool ALarge,
                         bool ASelected)
{
    // Faces are in colour only while both sides are online: once the own status is offline, even
    // contacts last known as online turn grey.
    const bool lit = IsOnline(AContact) && OwnStatus() != lsOffline;
    QImage face;
    bool animated = false;
    {
        // The lock covers the frame change and the copying of the image together, so another
        // thread that takes it cannot swap the face in between. Drawing happens after its release,
        // on the QImage held here, to keep the lock short.
        std::lock_guard lock(UserCacheLock());
        if (AContact->FaceIamgeGetted()) {
            // Each repaint of a selected, lit row moves its animation on by one frame. Any other
            // animated face is reset, so it stands still until it is selected.
            animated = AContact->FaceImageIsGif();
            if (animated && lit && ASelected)
                AContact->NextFaceImageFrame();
            else if (animated)
                AContact->ResetFaceImageFrame();
            face = AContact->SourceFaceImage();
        }
    }
    // An animated face needs repaints to move, so drawing one is what starts the view's timer.
    // This step needs an attached view.
    if (animated && lit && !ZoneView()->PaintTimerEnable())
        ZoneView()->SetPaintTimerEnable(true);
    // No picture has arrived, or it was empty: a stock face is chosen by sex, size and lit state.
    // If that is null too, nothing is drawn.
    if (face.isNull() && ResourceManager) {
        const bool woman = AContact->Sex() == usWomen;
        if (ALarge)
            face =
                woman
                    ? (lit ? ResourceManager->Women_Large() : ResourceManager->Women_Large_Gray())
                    : (lit ? ResourceManager->Man_Large() : ResourceManager->Man_Large_Gray());
        else
            face =
                woman
                    ? (lit ? ResourceManager->Women_Small() : ResourceManager->Women_Small_Gray())
                    : (lit ? ResourceManager->Man_Small() : ResourceManager->Man_Small_Gray());
    }
    if (face.isNull())
        return;
    // Faces are rounded squares: 4 pixels at 40, 3 at 20.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(AFace), ALarge ? 4 : 3, ALarge ? 4 : 3);
    APainter.save();
    // Intersecting keeps the clip the view has already set; replacing it would let a half-scrolled
    // row paint outside its area. The restore at the end removes the rounding again.
    APainter.setClipPath(clip, Qt::IntersectClip);
    if (!lit) {
        TSkinHelper::DrawGrayImage(APainter, face, AFace);
    } else {
        const quint8 kind = AContact->ClientType();
        const int size = ALarge ? 40 : 20;
        const bool mobile = kind == 3 || kind == 4 || kind == 5 || kind == 6;
        if (!mobile || !ResourceManager) {
            // A desktop client, or a kind this list does not know (search results carry
            // none): the plain face, never an empty frame for someone who is online.
            APainter.drawImage(AFace, face);
        } else {
            // Only the kinds 3 to 6 get this far: 4 and 6 take the Android badge, 3 and 5 the iOS
            // one.
            const bool android = kind == 4 || kind == 6;
            const QImage &badge = ALarge ? (android ? ResourceManager->Client_Andorid_large()
                                                    : ResourceManager->Client_IOS_large())
                                         : (android ? ResourceManager->Client_Andorid_small()
                                                    : ResourceManager->Client_IOS_small());
            // Made at the badge's device pixels, so that a 2x screen gets a sharp face.
            const QImage badged =
                badge.isNull() ? face : DrawFaceWithClientIcon(face, badge, size);
            APainter.drawImage(AFace, badged);
        }
    }
    APainter.restore();
}

void TZVS_Base::DrawSettingIcons(QPainter &APainter, const TContact *AContact, int ARight, int AY,
                                 int AHeight, const TListPalette &APalette)
{
    const TLoginStatus own = OwnStatus();
    // Three places are enough, because the last two icons exclude each other: one needs the own
    // status to be visible, the other needs it to be hidden.
    const QImage *icons[3] = {};
    int count = 0;
    if (AContact->RemindMeWhenLogin() == 1)
        icons[count++] = &FRemindMeWhenLoginBitmap;
    if (AContact->NoMessage() == 1)
        icons[count++] = &FNoMessageBitmap;
    if (AContact->HideWhenOnline() == 1 && own != lsHide && own != lsOffline)
        icons[count++] = &FHideWhenOnlineBitmap;
    else if (AContact->OnlineWhenHide() == 1 && own == lsHide)
        icons[count++] = &FOnlineWhenHideBitmap;
    // The icons run from right to left in steps of 18 pixels. With ARight at 200 the first starts
    // at 182 and the second at 164; one 12 pixels high in a height of 16 sits 2 pixels down.
    int x = ARight;
    for (int i = 0; i < count; ++i) {
        x -= 18;
        const QSize size = icons[i]->deviceIndependentSize().toSize();
        DrawGlyph(APainter, QRect(QPoint(x, AY + (AHeight - size.height()) / 2), size), *icons[i],
                  APalette);
    }
}

void TZVS_Base::DrawGlyph(QPainter &APainter, const QRect &ARect, const QImage &AImage,
                          const TListPalette &APalette)
{
    if (AImage.isNull())
        return;
    // A picture (several colours: a group's or a room's tile) is drawn as it is on every row.
    const TGlyphInk ink = GlyphInk(AImage);
    // Dark text (grey below 128) means a light list, where glyphs keep their own colours. On a
    // dark list a glyph of one tone is redrawn in the muted text colour, as it could vanish into
    // the surface otherwise.
    if (qGray(APalette.Text.rgb()) < 128 || !ink.Tone.isValid()) {
        APainter.drawImage(ARect, AImage);
        return;
    }
    APainter.drawImage(ARect, Recoloured(AImage, ink, APalette.Muted));
}

void TZVS_Base::DrawLargeContact(QPainter &APainter, TZone *AZone, TContact *AContact, int AX0,
                                 int AY0, const QRect &ARect, const TListPalette &APalette,
                                 int AButtons)
{
    const int k = FFrameCornerSize;
    // The frame grows with the skin's corner size so that the face inside stays at 40 by 40. A
    // corner of 3 gives a frame of 46 at x 6, which ends at 52, just before the text column at 54.
    const QRect frame(AX0 + 6, AY0 + 4, 2 * k + 40, 2 * k + 40);
    DrawFrame(APainter, frame, true, AZone->Selected(), APalette);
    DrawFace(APainter, AContact, frame.adjusted(k, k, -k, -k), true, AZone->Selected());
    const int right = ARect.x() + ARect.width() - 2;
    const bool online = IsOnline(AContact);
    const QImage *status = online ? StatusImage(AContact->LoginStatus()) : nullptr;
    if (status && !status->isNull())
        APainter.drawImage(QRect(AX0 + 54, AY0 + 4, 16, 16), *status);
    // An online contact's name makes room for the 16-pixel status image. In a row 240 wide
    // starting at 0 the text ends at 238, which leaves 168 pixels for the name online and 184
    // offline.
    const int nameLeft = online ? AX0 + 70 : AX0 + 54;
    DrawRowText(APainter, AContact->GetShowTrueName(false), 12, APalette.Text,
                QRect(nameLeft, AY0 + 3, right - nameLeft, 22));
    DrawRowText(APainter, AContact->Signature(), 12, APalette.Muted,
                QRect(AX0 + 54, AY0 + 20, right - AX0 - 54, 22));
    DrawSettingIcons(APainter, AContact, AX0 + ARect.width(), AY0 + 4, 16, APalette);
    // Row buttons under the mouse.
    if (!AZone->MouseOver() && !AZone->MouseDown())
        return;
    // From here on the mouse is over the row or pressed on it. With SMS enabled button 0 sends an
    // SMS and the next one files; without it button 0 sends files. ShowRowButtonHint and
    // RunRowButton number the buttons alike, so the three must change together.
    const bool sms = ListCommands().SMSEnabled;
    for (int i = 0; i < AButtons; ++i) {
        const QRect button = GetLargeIconRect(QRect(AX0, AY0, 0, 0), i);
        if (AZone->HitTestIndex == i)
            DrawButtonPlate(APainter, button, AZone->MouseDown(), APalette);
        const QImage &icon = sms && i == 0 ? FSendSMSBitmap : FSendFileBitmap;
        DrawGlyph(APainter, QRect(button.x() + 1, button.y() + 1, 16, 16), icon, APalette);
    }
}

// Only the top left corner of ARect counts; its size is ignored. Button 0 covers x 56 to 74 and
// button 1 starts at 76, so 2 pixels stay free between them. Hit testing has to use this same
// rectangle to match what is drawn.
QRect TZVS_Base::GetLargeIconRect(const QRect &ARect, int AIndex)
{
    return QRect(ARect.x() + 56 + 20 * AIndex, ARect.y() + 34, 18, 18);
}

void TZVS_Base::ShowRowButtonHint(int AIndex, const QString &AMobile)
{
    if (!FZoneView)
        return;
    // A negative index means that no button is under the mouse. The tip is hidden only if one was
    // set, so that moving over the rest of a row does not keep closing tooltips.
    if (AIndex < 0) {
        if (!FZoneView->toolTip().isEmpty()) {
            QToolTip::hideText();
            FZoneView->setToolTip(QString());
        }
        return;
    }
    QString hint = Text("发送文件");
    if (ListCommands().SMSEnabled && AIndex == 0) {
        hint = Text("发送短信");
        if (!AMobile.isEmpty())
            hint += QLatin1Char('\n') + DisplayText(AMobile);
    }
    // The number is the contact's own text: the tip shows it as written, never as markup.
    FZoneView->setToolTip(PlainToolTip(hint));
}

// The commands are optional callbacks, each tested before its call, so a button whose command is
// not set simply does nothing.
void TZVS_Base::RunRowButton(int AIndex, qint32 AUserId)
{
    const TListCommands &commands = ListCommands();
    if (commands.SMSEnabled && AIndex == 0) {
        if (commands.OpenMultiSendSMSForm)
            commands.OpenMultiSendSMSForm(Text("群发短信"),
                                          Text("没有手机号码的用户，将不会被添加"),
                                          QString::number(AUserId));
        return;
    }
    // Files are button 1 with SMS enabled and button 0 without it. Any other index, -1 included,
    // ends here.
    if (AIndex != (commands.SMSEnabled ? 1 : 0) || !commands.ChooseFilesToSend)
        return;
    // An empty choice, as after a cancelled dialog, returns before any conversation is opened.
    const QStringList files = commands.ChooseFilesToSend();
    if (files.isEmpty())
        return;
    // The files go through the open conversation.
    if (IsSignedInUser(AUserId)) {
        // The signed-in user's own row leads to the device window, as there is no chat with
        // oneself; the files are still sent under that same id.
        if (commands.OpenMyDeviceForm)
            commands.OpenMyDeviceForm();
    } else if (commands.OpenChatForm) {
        commands.OpenChatForm(AUserId);
    }
    // Paths that are not existing files, such as folders or files deleted since they were chosen,
    // are passed over without a message, and the others still go out.
    for (const QString &file : files)
        if (QFileInfo(file).isFile() && commands.SendOffLineFile)
            commands.SendOffLineFile(file, AUserId);
}

void TZVS_Base::UnselectZones(TZoneList &AList)
{
    // The walk goes into the children of every zone, whatever its own state, so a selected zone
    // inside a closed group is found too. Zones that are not selected are left alone, sparing them
    // a needless setter call.
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (zone->Selected())
            zone->SetSelected(false);
        UnselectZones(zone->ChildZones());
    }
}

void TZVS_Base::UnInstallBindingEvents()
{
    // Every binding is released while the list is still whole, and only then is the list emptied.
    // A second call finds nothing and does no harm.
    for (auto &binding : FBindings)
        binding.reset();
    FBindings.clear();
}

void TZVS_Base::DrawNoDataPicture(QPainter &APainter, const QRect &ARect, const QImage &APicture)
{
    if (APicture.isNull())
        return;
    // The device-independent size keeps a sharp picture at its intended size: 240 pixels at a
    // ratio of 2 count as 120. In an area 400 wide that picture starts 140 from the left, and
    // always 60 below the top.
    const QSize size = APicture.deviceIndependentSize().toSize();
    APainter.drawImage(
        QRect(QPoint(ARect.x() + (ARect.width() - size.width()) / 2, ARect.y() + 60), size),
        APicture);
}
