/*
 * Draws and runs a tabbed container whose sheets are child widgets filling the area beside the tab
 * strip. FPages holds the sheets in order, FVisiblePages those with a tab; a tab index counts in
 * the second list. Changes to a sheet or the list go through Rebuild, which brings selection and
 * visible tabs back into step, and selection runs SetTabIndex, then ChangeActivePage, then
 * optionally a slide. Tab rectangles are worked out by LayoutHead before painting and hit testing,
 * so both use the same places. A sheet must leave through RemovePage before it dies, which its
 * destructor sees to.
 */
#include "UI/PageControl.h"

#include "UI/ControlsCommon.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace {

const TLogScope PageControlLog{LogUIException, "UI.bpl", "RyUI_Panels", ""};

// The nine steps of a slide, each about one frame: the page comes from 60 pixels away and
// slows down as it arrives.
const int SlideOffsets[] = {60, 50, 40, 30, 20, 10, 5, 2, 1, 0};

// Ctrl+Tab and Ctrl+Shift+Tab go to the innermost page control that holds the focus and shows
// its tabs, whichever control inside it has the focus (an edit would otherwise take the key).
// A page control without a tab strip leaves the keys to the focused control, so that the
// keyboard can leave it.
class TCtrlTabFilter : public QObject {
public:
    // Installed on the application, so it sees a key before the focused control does.
    explicit TCtrlTabFilter(QObject *AParent) : QObject(AParent) {}
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // The base class answers false for events that are not ours, and they go on to their
        // receiver.
        if (AEvent->type() != QEvent::KeyPress)
            return QObject::eventFilter(AWatched, AEvent);
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // Qt reports Shift+Tab as Key_Backtab on most platforms, so both keys count, and either
        // Key_Backtab or the Shift modifier means backward.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Qt offers an unaccepted key to the parents of the focused widget in turn, and the filter
        // sees each offer. Acting just on the focused widget itself keeps one press from being
        // examined again at each level.
        if (!tab || !(key->modifiers() & Qt::ControlModifier) || AWatched != qApp->focusWidget())
            return QObject::eventFilter(AWatched, AEvent);
        const bool backward =
            key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        // Climbs from the focused widget and stops before the window, so the nearest page control
        // that passes the tests wins. One with a single tab is passed over, and an outer page
        // control can then take the key.
        for (QWidget *widget = qApp->focusWidget(); widget && !widget->isWindow();
             widget = widget->parentWidget())
            if (auto *pages = qobject_cast<TRyPageControl *>(widget);
                pages && pages->ShowCard() && pages->TabHeight() > 0
                && pages->VisiblePageCount() >= 2) {
                pages->SelectNextPage(!backward);
                // True ends the delivery here, so the focused control never receives the key.
                return true;
            }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

// The page control for assistive technology: a tab list named after its active page; the
// sheets are its page tabs, named by their captions, the active one selected, and "press"
// selects one.
class TPageAccessible : public QAccessibleWidget {
public:
    TPageAccessible(QWidget *AWidget, QAccessible::Role ARole) : QAccessibleWidget(AWidget, ARole)
    {
    }
    QString text(QAccessible::Text AText) const override
    {
        // A name given explicitly to the widget comes first; captions only fill in for an empty
        // one. The other text kinds pass through unchanged.
        QString text = QAccessibleWidget::text(AText);
        if (AText != QAccessible::Name || !text.isEmpty())
            return text;
        if (TRyTabSheet *sheet = Sheet())
            return sheet->Caption();
        if (auto *pages = qobject_cast<TRyPageControl *>(widget()); pages && pages->ActivePage())
            return pages->ActivePage()->Caption();
        return text;
    }
    QAccessible::State state() const override
    {
        // Starts from the widget's own state and only adds to it: a sheet is disabled or invisible
        // if either the widget or its tab is. A page control has no Sheet() and keeps the plain
        // state.
        QAccessible::State state = QAccessibleWidget::state();
        if (TRyTabSheet *sheet = Sheet()) {
            state.selectable = true;
            state.selected = sheet->PageControl() && sheet->PageControl()->ActivePage() == sheet;
            state.disabled = state.disabled || !sheet->TabEnabled();
            state.invisible = state.invisible || !sheet->TabVisible();
        }
        return state;
    }
    QStringList actionNames() const override
    {
        return Sheet() ? QStringList{pressAction()} : QAccessibleWidget::actionNames();
    }
    void doAction(const QString &AAction) override
    {
        TRyTabSheet *sheet = Sheet();
        if (!sheet || AAction != pressAction()) {
            QAccessibleWidget::doAction(AAction);
            return;
        }
        // Goes through SetActivePage as a click does, so OnChanging may still refuse the change. A
        // disabled or hidden tab ignores the press.
        if (sheet->PageControl() && sheet->TabEnabled() && sheet->TabVisible())
            sheet->PageControl()->SetActivePage(sheet);
    }

private:
    TRyTabSheet *Sheet() const { return qobject_cast<TRyTabSheet *>(widget()); }
};

// Qt asks the installed factories about objects of other kinds too; null leaves those to the next
// factory. The interface returned belongs to Qt's accessibility cache.
QAccessibleInterface *PageAccessibleFactory(const QString &, QObject *AObject)
{
    if (auto *pages = qobject_cast<TRyPageControl *>(AObject))
        return new TPageAccessible(pages, QAccessible::PageTabList);
    if (auto *sheet = qobject_cast<TRyTabSheet *>(AObject))
        return new TPageAccessible(sheet, QAccessible::PageTab);
    return nullptr;
}

// The first control inside APage that takes the focus with the Tab key; null for none.
QWidget *FirstFocusableChild(QWidget *APage)
{
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // APage. It also meets widgets outside the page, hence the isAncestorOf test, and isVisibleTo
    // judges visibility as if APage itself were shown.
    for (QWidget *widget = APage->nextInFocusChain(); widget && widget != APage;
         widget = widget->nextInFocusChain())
        if (APage->isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(APage)
            && (widget->focusPolicy() & Qt::TabFocus))
            return widget;
    return nullptr;
}

void DrawScaled(QPainter &APainter, const QImage &AImage, const QRect &ARect)
{
    // A missing skin picture or a button that was not laid out has nothing to draw, and both are
    // ordinary cases here.
    if (AImage.isNull() || ARect.isEmpty())
        return;
    // The smooth scaling hint is confined to this picture; save and restore keep it off later
    // drawing.
    APainter.save();
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(ARect, AImage);
    APainter.restore();
}

} // namespace

void TPageControlSkin::Load(const QString &AStyleName, bool AVertical)
{
    *this = TPageControlSkin();
    // Without a manager the skin stays as freshly reset above, with empty pictures, rather than
    // keeping those of the former style.
    if (!SkinManager)
        return;
    // The folder depends on style and direction: a style named Main on a left or right head reads
    // ControlStyle\PageControl\Main\Vertical. That is why both a new style and a new orientation
    // must load again.
    TSkinLoader(SkinManager->StyleFile(),
                QStringLiteral("ControlStyle\\PageControl\\%1\\%2")
                    .arg(AStyleName,
                         AVertical ? QStringLiteral("Vertical") : QStringLiteral("Horizontal")))
        .Image("TabBackGround.png", TabBackGround)
        .Image("TabBtnImg_Hover.png", TabBtn[Hover])
        .Image("TabBtnImg_Down.png", TabBtn[Down])
        .Image("TabBtnImg_Normal.png", TabBtn[Normal])
        .Image("AttachButton_Hover.png", AttachBtn[Hover])
        .Image("AttachButton_Down.png", AttachBtn[Down])
        .Image("AttachButton_Normal.png", AttachBtn[Normal])
        .Image("CustomButton_Hover.png", CustomBtn[Hover])
        .Image("CustomButton_Down.png", CustomBtn[Down])
        .Image("CustomButton_Normal.png", CustomBtn[Normal])
        .Image("CloseButton_Hover.png", CloseBtn[Hover])
        .Image("CloseButton_Down.png", CloseBtn[Down])
        .Image("CloseButton_Normal.png", CloseBtn[Normal])
        .Image("PageDownButton_Hover.png", PageDownBtn[Hover])
        .Image("PageDownButton_Down.png", PageDownBtn[Down])
        .Image("PageDownButton_Normal.png", PageDownBtn[Normal])
        .Image("PageDownButton_Disabled.png", PageDownBtn[Disabled])
        .Image("PageUpButton_Hover.png", PageUpBtn[Hover])
        .Image("PageUpButton_Down.png", PageUpBtn[Down])
        .Image("PageUpButton_Normal.png", PageUpBtn[Normal])
        .Image("PageUpButton_Disabled.png", PageUpBtn[Disabled])
        .Image("TabSheetBackground.png", TabSheetBackground);
}

// ---- TRyTabSheet --------------------------------------------------------------------------

TRyTabSheet::TRyTabSheet(QWidget *AParent) : TRyCustomControl(AParent)
{
    setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, {}));
    // Only the activation shows a sheet.
    setVisible(false);
}

// The page control's own destructor counts on this call to shorten FPages. Outside that destructor
// the removal of an active sheet also runs OnHide, on a sheet whose destruction has begun.
TRyTabSheet::~TRyTabSheet()
{
    if (FPageControl)
        FPageControl->RemovePage(this);
}

// Moves the sheet between page controls. Null only takes it out of the present one; its QWidget
// parent stays, so that parent still owns it.
void TRyTabSheet::SetPageControl(TRyPageControl *AValue)
{
    if (FPageControl == AValue)
        return;
    if (FPageControl)
        FPageControl->RemovePage(this);
    if (AValue) {
        // The parent comes first because InsertPage sets the geometry in the parent's coordinates
        // and may at once activate the sheet through Rebuild.
        setParent(AValue);
        setVisible(false);
        AValue->InsertPage(this);
    }
}

// The place among all pages, hidden tabs included, or -1 without a page control. With pages A, B,
// C and B's tab hidden, C has page index 2 but tab index 1, and B has tab index -1.
int TRyTabSheet::PageIndex() const
{
    return FPageControl ? int(FPageControl->FPages.indexOf(this)) : -1;
}

void TRyTabSheet::SetPageIndex(int AValue)
{
    if (FPageControl)
        FPageControl->MovePage(this, AValue);
}

int TRyTabSheet::TabIndex() const
{
    if (!FTabVisible || !FPageControl)
        return -1;
    // Counts the visible tabs that stand before this one, reading FPages itself, so the answer
    // does not wait for FVisiblePages to be rebuilt.
    int index = 0;
    for (const TRyTabSheet *sheet : FPageControl->FPages) {
        if (sheet == this)
            return index;
        if (sheet->FTabVisible)
            ++index;
    }
    return -1;
}

// The setters below come here only when the value really differs. That matters because Rebuild can
// do more than repaint: it may select another page and run the owner's events.
void TRyTabSheet::Changed()
{
    if (FPageControl)
        FPageControl->Rebuild();
}

void TRyTabSheet::SetCaption(const QString &AValue)
{
    if (FCaption == AValue)
        return;
    FCaption = AValue;
    Changed();
}

// Hiding the active page's tab makes Rebuild move to the next page with a visible tab. When there
// is none, the page stays shown without a tab.
void TRyTabSheet::SetTabVisible(bool AValue)
{
    if (FTabVisible == AValue)
        return;
    FTabVisible = AValue;
    Changed();
}

// Decides whether the close button appears while this sheet is active, and with it how much of the
// head is left for tabs.
void TRyTabSheet::SetTabCanClose(bool AValue)
{
    if (FTabCanClose == AValue)
        return;
    FTabCanClose = AValue;
    Changed();
}

void TRyTabSheet::SetTabEnabled(bool AValue)
{
    if (FTabEnabled == AValue)
        return;
    FTabEnabled = AValue;
    Changed();
}

void TRyTabSheet::SetImageIndex(int AValue)
{
    if (FImageIndex == AValue)
        return;
    FImageIndex = AValue;
    Changed();
}

void TRyTabSheet::SetDisabledIndex(int AValue)
{
    if (FDisabledIndex == AValue)
        return;
    FDisabledIndex = AValue;
    Changed();
}

void TRyTabSheet::InternalSetVisible(bool AValue)
{
    // isHidden reads the sheet's own flag, where isVisible would also be false while the window is
    // not yet shown. OnShow and OnHide thus follow the activation even before the window appears.
    const bool wasShown = !isHidden();
    setVisible(AValue);
    update();
    if (wasShown == AValue)
        return;
    const TNotifyEvent &event = AValue ? FOnShow : FOnHide;
    if (event)
        event(this);
}

void TRyTabSheet::DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight,
                                 int ASrcX, int ASrcY)
{
    // The page control lies wholly under its sheet, so it is not painted again when its head
    // or size changes: a transparent sheet has it drawn afresh before showing it through,
    // rather than showing a head or a page that is gone.
    if (Transparent() && FPageControl && parentWidget() == FPageControl)
        FPageControl->RenderClientBuffer();
    // The base class does the actual drawing, after the buffer above has been brought up to date.
    TRyCustomControl::DrawBackground(APainter, AX, AY, AWidth, AHeight, ASrcX, ASrcY);
}

void TRyTabSheet::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    // A sheet shows its background and its children.
    TRyCustomControl::CustomPaint(APainter, ADrawRect);
}

// ---- TRyTabAnimation ----------------------------------------------------------------------

TRyTabAnimation::TRyTabAnimation(QWidget *AParent) : QWidget(AParent)
{
    // The widget paints its entire area from a finished buffer, so Qt need not clear it first,
    // which would show as flicker between frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Takes one picture of the new page, which DrawAnimation then moves, so the page's controls are
// not drawn again for each step. The widget must already have its final size, and the new page
// must be set.
void TRyTabAnimation::BuildAnimation()
{
    PageControlLog.Guard("TRyTabAnimation.BuildAnimation", [&] {
        PrepareBackBuffer(FClientBitmap32, this);
        FClientBitmap32.fill(0x00FFFFFF);
        FZoneViewPage = false;
        // Without a new page the picture stays blank after the fill above.
        if (!FNewPage)
            return;
        // Only the first direct child is looked at: a page counts as a list page when that child
        // is a TRyZoneView.
        QWidget *first = FNewPage->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        if (auto *view = qobject_cast<TRyZoneView *>(first)) {
            // A list draws its rows without background, so the slide shows them over the skin.
            QPainter painter(&FClientBitmap32);
            view->DrawNoneBkgClient(painter, 0, 0, width(), height(), 0, 0);
            FZoneViewPage = true;
        } else {
            FNewPage->render(&FClientBitmap32);
        }
    });
}

// Composes one frame: the background stays still while the page's picture is shifted. A positive
// offset puts the picture to the right, a negative one to the left.
void TRyTabAnimation::DrawAnimation(int AOffsetX)
{
    PageControlLog.Guard("TRyTabAnimation.DrawAnimation", [&] {
        PrepareBackBuffer(FBufferBitmap, this);
        QPainter painter(&FBufferBitmap);
        // Source mode makes the transparent fill replace the former frame. Under the usual mode a
        // transparent fill changes nothing, and the old picture would show through behind the new
        // one.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The page control's own background under the page area.
        DrawParentBackground(this, painter, 0, 0, width(), height(), x(), y());
        painter.drawImage(QPointF(AOffsetX, 0), FClientBitmap32);
        painter.end();
        update();
    });
}

void TRyTabAnimation::paintEvent(QPaintEvent *)
{
    ++FFramesPainted;
    // Only copies the last frame built, so a repaint between two steps is cheap and shows the same
    // picture.
    QPainter(this).drawImage(0, 0, FBufferBitmap);
}

// ---- TRyPageControl -----------------------------------------------------------------------

TRyPageControl::TRyPageControl(QWidget *AParent)
    : TRyCustomControl(AParent), FIconList(std::make_unique<TRyImageList>()),
      FDisabledIconList(std::make_unique<TRyImageList>()), FFont{UIFontName, UIFontSize, 0, 0}
{
    // Runs once, with the first page control created, so the factory and the key filter are not
    // installed twice. The application object must exist by then; it owns the filter.
    static const bool installed = [] {
        QAccessible::installFactory(PageAccessibleFactory);
        qApp->installEventFilter(new TCtrlTabFilter(qApp));
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    // A changed icon list changes what the tabs show, so both lists lead to Rebuild. The callback
    // captures this, and the lists are members that live no longer than the control.
    const auto rebuild = [this](TRyImageList *) { Rebuild(); };
    FIconList->SetOnChange(rebuild);
    FDisabledIconList->SetOnChange(rebuild);
    // A child of the page control, but not one of FPages: it is kept hidden until StartSlide lays
    // it over the page area.
    FTabAnimation = new TRyTabAnimation(this);
    FTabAnimation->setGeometry(QRect());
    FTabAnimation->hide();
    resize(200, 180);
    FSlide.setStartValue(SlideOffsets[0]);
    FSlide.setEndValue(0);
    // Ten offsets make nine equal stretches of time: 60 at the start, 50 at 1/9, 40 at 2/9 and so
    // on to 1 at 8/9 and 0 at the end. Between two of them the animation interpolates.
    const int steps = int(std::size(SlideOffsets)) - 1;
    for (int i = 1; i < steps; ++i)
        FSlide.setKeyValueAt(qreal(i) / steps, SlideOffsets[i]);
    FSlide.setDuration(SlideDuration);
    // The animation can also report a value while it is not running, as when its key values are
    // being set up. Only a running slide may draw, and the backward property turns the offset
    // negative.
    connect(&FSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant &AValue) {
        if (FSlide.state() == QAbstractAnimation::Running)
            FTabAnimation->DrawAnimation(AValue.toInt()
                                         * (FSlide.property("backward").toBool() ? -1 : 1));
    });
    // Uncovers the real page at the end. Qt does not emit finished for a slide stopped halfway, so
    // code that stops one for good must hide the widget itself, as RemovePage does.
    connect(&FSlide, &QVariantAnimation::finished, FTabAnimation, &QWidget::hide);
    LoadResources();
}

TRyPageControl::~TRyPageControl()
{
    // Closing the window frees its sheets without selecting one after another.
    FDestroying = true;
    // The slide must not draw a frame while its pages are being deleted.
    FSlide.stop();
    // Each delete runs the sheet's destructor, which calls RemovePage and so shortens the list
    // until the loop ends. Left to QWidget's destructor, the sheets would call RemovePage after
    // this object's members were gone.
    while (!FPages.isEmpty())
        delete FPages.first();
}

void TRyPageControl::LogError(const QString &AMethod, const QString &AError) const
{
    PageControlLog.LogText(AError, QStringLiteral("TRyPageControl.") + AMethod);
}

// Takes an index among all pages. One outside the list is logged and answered with null, so
// callers must be ready for null.
TRyTabSheet *TRyPageControl::GetPage(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FPages.size()) {
        LogError(QStringLiteral("GetPage"),
                 QStringLiteral("List index out of bounds (%1)").arg(AIndex));
        return nullptr;
    }
    return FPages.at(AIndex);
}

// Worked out from the active page and not read from FTabIndex, which can be -1 while a page is
// still shown. It is -1 for a page with a hidden tab.
int TRyPageControl::ActivePageIndex() const
{
    return FActivePage ? FActivePage->TabIndex() : -1;
}

void TRyPageControl::SetActivePage(TRyTabSheet *AValue)
{
    // A sheet of another page control is silently ignored; null is allowed and leaves no page
    // active.
    if (AValue && AValue->FPageControl != this)
        return;
    // A page with a visible tab goes through SetTabIndex alone, so OnChanging can refuse it before
    // anything is shown.
    const int index = AValue ? AValue->TabIndex() : -1;
    // A hidden tab, or none: shown without the selection's events.
    if (index < 0)
        ChangeActivePage(AValue);
    SetTabIndex(index);
}

void TRyPageControl::SetActivePageIndex(int AValue)
{
    if (AValue < 0 || AValue >= FVisiblePages.size())
        SetTabIndex(-1);
    else
        SetActivePage(FVisiblePages.at(AValue));
}

// Selects by place among the visible tabs. The order is OnChanging with the old page still up,
// then the new FTabIndex, then the page swap, then OnChange.
void TRyPageControl::SetTabIndex(int AValue)
{
    PageControlLog.Guard("TRyPageControl.SetTabIndex", [&] {
        // An index outside the tabs only clears FTabIndex. The active page stays as it is, and no
        // event runs; SetActivePage takes the page away itself when asked for none.
        if (AValue < 0 || AValue >= FVisiblePages.size()) {
            FTabIndex = -1;
            update();
            return;
        }
        const int old = FTabIndex;
        bool allowChange = true;
        if (AValue != FTabIndex && FOnChanging)
            FOnChanging(this, AValue, allowChange);
        // The page is swapped even when the index stays the same. With tabs A and B and A active
        // at 0, hiding A moves B to 0: B is shown, but OnChanging and OnChange do not run since
        // the number did not change.
        if (allowChange) {
            FTabIndex = AValue;
            ChangeActivePage(FVisiblePages.at(AValue));
        }
        if (FTabIndex == old)
            return;
        Change();
        // The control's accessible name falls back to the active page's caption, so a new
        // selection can rename it. Nothing is built when no assistive technology listens.
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    });
}

void TRyPageControl::Change()
{
    if (FOnChange)
        FOnChange(this);
}

// Swaps the shown page without asking OnChanging or running OnChange; those belong to SetTabIndex.
// The sheets' OnShow and OnHide do run from here.
void TRyPageControl::ChangeActivePage(TRyTabSheet *ANewPage)
{
    if (ANewPage == FActivePage)
        return;
    TRyTabSheet *old = FActivePage;
    QWidget *focus = QApplication::focusWidget();
    // Noted before anything is hidden, because hiding a widget that holds the focus makes Qt move
    // the focus elsewhere, and the question could no longer be answered.
    const bool focusInOld = old && focus && old->isAncestorOf(focus);
    if (ANewPage) {
        // The new page is placed, raised and shown before the old one is hidden, so the bare
        // background does not show between them.
        ANewPage->setGeometry(DisplayRect());
        ANewPage->raise();
        ANewPage->InternalSetVisible(true);
    }
    if (old)
        old->InternalSetVisible(false);
    // Set after both visibility calls, so an OnShow or OnHide handler that asks for the active
    // page still gets the old one.
    FActivePage = ANewPage;
    // The focus follows the page it was on.
    if (focusInOld) {
        // Goes to the first control of the new page that takes the Tab key. A page without such a
        // control, or no page at all, leaves the focus with the page control, if its policy allows
        // that.
        if (QWidget *child = ANewPage ? FirstFocusableChild(ANewPage) : nullptr)
            child->setFocus(Qt::TabFocusReason);
        else if (focusPolicy() != Qt::NoFocus)
            setFocus(Qt::TabFocusReason);
    }
    if (FTabAnimated && !FDestroying && old && ANewPage)
        StartSlide(old, ANewPage);
    update();
}

void TRyPageControl::StartSlide(TRyTabSheet *ACurPage, TRyTabSheet *ANewPage)
{
    // A second selection during a slide starts afresh; the one under way is cut off.
    FSlide.stop();
    FTabAnimation->setGeometry(GetTabRect());
    FTabAnimation->SetCurPage(ACurPage);
    FTabAnimation->SetNewPage(ANewPage);
    // The picture comes from the side where the new tab lies: from tab 0 to tab 2 it starts 60
    // pixels to the right, from 2 to 0 it starts at -60. A page without a tab counts as -1, so
    // leaving one for a visible tab slides forward.
    const bool backward = !(ANewPage->TabIndex() > ACurPage->TabIndex());
    FSlide.setProperty("backward", backward);
    // The order matters: the geometry above gives the size, this takes the picture, and the first
    // frame is drawn before show, so the last slide's frame does not flash up. The raise puts it
    // over the new page, which was itself raised during the swap.
    FTabAnimation->BuildAnimation();
    FTabAnimation->DrawAnimation(backward ? -SlideOffsets[0] : SlideOffsets[0]);
    FTabAnimation->raise();
    FTabAnimation->show();
    FSlide.start();
}

void TRyPageControl::SelectNextPage(bool AGoForward)
{
    // Hidden tabs are skipped. When only the active page has a tab the search returns that page,
    // and when none has one the selection stays.
    if (TRyTabSheet *sheet = FindNextPage(FActivePage, AGoForward, true))
        SetActivePage(sheet);
}

TRyTabSheet *TRyPageControl::FindNextPage(TRyTabSheet *ACurPage, bool AGoForward,
                                          bool ACheckTabVisible) const
{
    const int count = int(FPages.size());
    if (count == 0)
        return nullptr;
    // A page not in the list, null included, starts so that the first step lands on an end: with
    // three pages, forward starts at 2 and steps to 0, backward starts at 0 and steps to 2.
    int start = int(FPages.indexOf(ACurPage));
    if (start < 0)
        start = AGoForward ? count - 1 : 0;
    int index = start;
    do {
        // Adding count before the remainder keeps the backward step from going negative: with
        // three pages, 0 becomes (0 + 3 - 1) % 3 = 2. The starting page is examined last, after
        // one full round.
        index = AGoForward ? (index + 1) % count : (index + count - 1) % count;
        TRyTabSheet *sheet = FPages.at(index);
        if (!ACheckTabVisible || sheet->FTabVisible)
            return sheet;
    } while (index != start);
    return nullptr;
}

void TRyPageControl::HideAllTabs()
{
    // Walks a copy, since each call rebuilds and may run handlers that change FPages. The
    // selection moves along as tabs go: with A active before B and C, hiding A shows B, hiding B
    // shows C, and C stays shown without a tab.
    for (TRyTabSheet *sheet : QList<TRyTabSheet *>(FPages))
        sheet->SetTabVisible(false);
}

void TRyPageControl::ShowAllTabs()
{
    for (TRyTabSheet *sheet : QList<TRyTabSheet *>(FPages))
        sheet->SetTabVisible(true);
}

// Must run after any change to FPages or to a tab's visibility, since painting and selection index
// FVisiblePages. It can run the selection events.
void TRyPageControl::Rebuild()
{
    if (FDestroying)
        return;
    FVisiblePages.clear();
    for (TRyTabSheet *sheet : FPages)
        if (sheet->FTabVisible)
            FVisiblePages.append(sheet);
    // The hovered tab may have gone with the list; an index past the end would no longer name a
    // tab.
    if (FMouseOverPageIndex >= FVisiblePages.size())
        FMouseOverPageIndex = -1;
    if (FActivePage) {
        if (FActivePage->FTabVisible) {
            // The page stays but its number may have moved: with A, B, C and C active at 2, hiding
            // A makes it 1. SetTabIndex then reports a change although the same page is shown.
            if (FActivePage->TabIndex() != FTabIndex)
                SetTabIndex(FActivePage->TabIndex());
        } else {
            // The active page lost its tab, so the next visible one, wrapping round at the end,
            // takes its place.
            SelectNextPage(true);
        }
    } else if (!FVisiblePages.isEmpty()) {
        // This is how the first sheet inserted with a visible tab becomes active, and how a
        // removed active page finds its successor.
        SetTabIndex(0);
    }
    update();
}

void TRyPageControl::InsertPage(TRyTabSheet *ASheet)
{
    FPages.append(ASheet);
    // Set before Rebuild, because TabIndex() answers -1 for a sheet that does not know its page
    // control.
    ASheet->FPageControl = this;
    ASheet->setGeometry(DisplayRect());
    Rebuild();
}

// Called by the sheet's destructor and when it changes page control. It forgets the sheet but does
// not delete it or take away its parent.
void TRyPageControl::RemovePage(TRyTabSheet *ASheet)
{
    // The animation widget holds plain pointers to the two pages of its slide, so a slide
    // involving this sheet ends now. The widget is hidden by hand because stopping early does not
    // emit finished.
    if (FTabAnimation->CurPage() == ASheet || FTabAnimation->NewPage() == ASheet) {
        FSlide.stop();
        FTabAnimation->hide();
    }
    // While the page control is being destroyed, the sheet is only unhooked: no selection, no
    // events and no rebuild.
    if (FDestroying) {
        FPages.removeOne(ASheet);
        FVisiblePages.removeOne(ASheet);
        if (FActivePage == ASheet)
            FActivePage = nullptr;
        ASheet->FPageControl = nullptr;
        return;
    }
    // Deselected while still in the lists. Rebuild then finds no active page and selects the first
    // visible tab, not the neighbour of the one removed.
    if (ASheet == FActivePage)
        SetActivePage(nullptr);
    FPages.removeOne(ASheet);
    Rebuild();
    // Cleared last, so that an OnHide handler run by the deselection above can still reach the
    // page control through the sheet.
    ASheet->FPageControl = nullptr;
}

// AIndex counts among all pages and must lie from 0 to PageCount() - 1; anything else is logged
// and nothing moves. The active page stays the same, and Rebuild corrects its tab number.
void TRyPageControl::MovePage(TRyTabSheet *ASheet, int AIndex)
{
    if (AIndex > PageCount() - 1) {
        LogError(QStringLiteral("SetPageIndex"),
                 QStringLiteral("%1 is an invalid PageIndex value. PageIndex must be between 0 "
                                "and %2")
                     .arg(AIndex)
                     .arg(PageCount() - 1));
        return;
    }
    if (AIndex < 0) {
        LogError(QStringLiteral("SetPageIndex"),
                 QStringLiteral("List index out of bounds (%1)").arg(AIndex));
        return;
    }
    FPages.move(FPages.indexOf(ASheet), AIndex);
    Rebuild();
}

QRect TRyPageControl::GetHeadRect() const
{
    // FTabHeight is the strip's thickness on all four sides, so for a left or right head it is a
    // width. QRect::right() is the last pixel inside: 200 wide with a strip of 30, it is 199, and
    // a right head starts at 199 + 1 - 30 = 170.
    const QRect client = rect();
    switch (FTabOrientation) {
    case toLeft:
        return QRect(client.left(), client.top(), FTabHeight, client.height());
    case toRight:
        return QRect(client.right() + 1 - FTabHeight, client.top(), FTabHeight, client.height());
    case toBottom:
        return QRect(client.left(), client.bottom() + 1 - FTabHeight, client.width(), FTabHeight);
    case toTop:
        break;
    }
    return QRect(client.left(), client.top(), client.width(), FTabHeight);
}

QRect TRyPageControl::GetTabRect() const
{
    // What the head leaves over. With a width of 200 and a right head of 30, the right edge moves
    // from 199 to 169, just short of the head at 170. Without the card the pages take the whole
    // control.
    QRect area = rect();
    if (!FShowCard)
        return area;
    switch (FTabOrientation) {
    case toLeft:
        area.setLeft(area.left() + FTabHeight);
        break;
    case toTop:
        area.setTop(area.top() + FTabHeight);
        break;
    case toRight:
        area.setRight(area.right() - FTabHeight);
        break;
    case toBottom:
        area.setBottom(area.bottom() - FTabHeight);
        break;
    }
    return area;
}

QRect TRyPageControl::DisplayRect() const
{
    return GetTabRect();
}

void TRyPageControl::AlignPages()
{
    // Hidden pages are sized as well, so their contents are already laid out when they are
    // selected. A slide under way is kept over the same area.
    const QRect area = DisplayRect();
    for (TRyTabSheet *sheet : FPages)
        sheet->setGeometry(area);
    if (FTabAnimation->isVisible())
        FTabAnimation->setGeometry(area);
}

void TRyPageControl::Repaint()
{
    update();
    // The sheets are widgets of their own, so updating the page control alone would not redraw
    // them.
    for (TRyTabSheet *sheet : FPages)
        sheet->update();
}

// ---- look ---------------------------------------------------------------------------------

void TRyPageControl::LoadResources()
{
    FSkin.Load(FStyleName, Vertical());
}

void TRyPageControl::SetStyleName(const QString &AValue)
{
    if (FStyleName == AValue)
        return;
    FStyleName = AValue;
    LoadResources();
    update();
}

void TRyPageControl::SetTabHeight(int AValue)
{
    if (FTabHeight == AValue)
        return;
    FTabHeight = AValue;
    // The pages give up or gain room first; Rebuild then asks for the repaint that lays out the
    // head again.
    AlignPages();
    Rebuild();
}

void TRyPageControl::SetTabOrientation(TRyTabOrientation AValue)
{
    if (FTabOrientation == AValue)
        return;
    FTabOrientation = AValue;
    // A turn between horizontal and vertical needs the other folder of skin pictures.
    LoadResources();
    AlignPages();
    Rebuild();
}

void TRyPageControl::SetShowCard(bool AValue)
{
    if (FShowCard == AValue)
        return;
    FShowCard = AValue;
    AlignPages();
    Rebuild();
}

void TRyPageControl::SetAlwaysShowFirstPage(bool AValue)
{
    Store(FAlwaysShowFirstPage, AValue);
}

void TRyPageControl::SetOnlyShowActivePageCaption(bool AValue)
{
    Store(FOnlyShowActivePageCaption, AValue);
}

void TRyPageControl::SetFillInRow(bool AValue)
{
    Store(FFillInRow, AValue);
}

void TRyPageControl::SetIconWidth(int AValue)
{
    Store(FIconWidth, AValue);
}

void TRyPageControl::SetIconHeight(int AValue)
{
    Store(FIconHeight, AValue);
}

void TRyPageControl::SetDrawTabNormal(bool AValue)
{
    Store(FDrawTabNormal, AValue);
}

void TRyPageControl::SetTabDrawStyle(TTabDrawStyle AValue)
{
    Store(FTabDrawStyle, AValue);
}

void TRyPageControl::SetShowAttachButton(bool AValue)
{
    Store(FShowAttachButton, AValue);
}

void TRyPageControl::SetShowCustomButton(bool AValue)
{
    Store(FShowCustomButton, AValue);
}

void TRyPageControl::SetShowCloseButton(bool AValue)
{
    Store(FShowCloseButton, AValue);
}

void TRyPageControl::SetFont(const TUIFont &AValue)
{
    // Set even when the font equals the present one: from the first call on, captions keep the
    // font's own colour and DrawTab no longer picks one to suit the background. A disabled tab is
    // still greyed.
    FFontColorSet = true;
    if (FFont == AValue)
        return;
    FFont = AValue;
    update();
}

bool TRyPageControl::CloseButtonShown() const
{
    // Depends on the active page, so the button can come and go as pages are selected, and
    // LayoutHead gives its room back to the tabs.
    return FShowCloseButton && FActivePage && FActivePage->FTabCanClose;
}

bool TRyPageControl::CaptionShown(const TRyTabSheet *ASheet) const
{
    return (!FOnlyShowActivePageCaption || ASheet == FActivePage) && !ASheet->Caption().isEmpty();
}

int TRyPageControl::TabLength(const TRyTabSheet *ASheet) const
{
    // A tab without a caption is as long as the icon with 4 pixels on either side, whether or not
    // it has an icon.
    if (!CaptionShown(ASheet))
        return FIconWidth + 8;
    const int text =
        TSkinHelper::GetTextWidth(ASheet->Caption(), FFont) + 2 * CaptionPadding(FFont);
    // With an icon the extra 12 are 4 before it, 4 between icon and text and 4 after: a padded
    // text of 40 and an icon of 16 make 68. Without one the same text makes 48.
    return ASheet->ImageIndex() < 0 ? text + 8 : text + FIconWidth + 12;
}

// ---- head layout --------------------------------------------------------------------------

void TRyPageControl::LayoutHead()
{
    // Everything is cleared first, so a tab or button not placed this time has an empty rectangle,
    // which contains no point and cannot be hit.
    for (TRyTabSheet *sheet : FPages)
        sheet->FDisplayRect = QRect();
    FDrawnTabs.clear();
    FAttachBtnRect = FPageUpBtnRect = FPageDownBtnRect = FCustomBtnRect = FCloseBtnRect = QRect();
    FPageScrollVisible = false;
    if (!FShowCard)
        return;
    // Worked along the head (a) and across it (t); a vertical head exchanges the axes.
    const QRect head = GetHeadRect();
    // After this the code need not know the direction. A left head 30 wide and 180 high runs along
    // a from 0 to 180 and across t from 0 to 30. The ends a1 and t1 lie one past the last pixel.
    const bool vertical = Vertical();
    const int a0 = vertical ? head.top() : head.left();
    const int a1 = a0 + (vertical ? head.height() : head.width());
    const int t0 = vertical ? head.left() : head.top();
    const int t1 = t0 + (vertical ? head.width() : head.height());
    const auto make = [vertical](int A0, int A1, int T0, int T1) {
        return vertical ? QRect(T0, A0, T1 - T0, A1 - A0) : QRect(A0, T0, A1 - A0, T1 - T0);
    };
    // The length used up so far at the far end. Each button placed adds to it, so the order of the
    // calls is the order of the buttons from the far end inwards.
    int taken = 0;
    // A control button placed from the far end of the head towards the tabs.
    const auto place = [&](int AWidth, int AHeight) {
        const int along = vertical ? AHeight : AWidth;
        // Centres the button across the head: in a head of 30 a button of 20 gets a margin of 5.
        // An odd remainder makes it a pixel larger, as a button of 21 gets margins of 4 and
        // becomes 22.
        const int margin = (t1 - t0 - (vertical ? AWidth : AHeight)) / 2;
        const QRect rect = make(a1 - taken - along, a1 - taken, t0 + margin, t1 - margin);
        taken += along;
        return rect;
    };
    const int count = int(FVisiblePages.size());

    // In this mode all the tabs are drawn, sharing whatever room the buttons leave, so there is
    // nothing to scroll.
    if (FFillInRow) {
        if (CloseButtonShown())
            FCloseBtnRect = place(GetCloseBtnWidth(), GetCloseBtnHeight());
        if (FShowCustomButton)
            FCustomBtnRect = place(GetCustomBtnWidth(), GetCustomBtnHeight());
        if (FShowAttachButton)
            FAttachBtnRect = place(GetAttachBtnWidth(), GetAttachBtnHeight());
        const int length = a1 - taken - a0;
        int offset = 0;
        // For a length of 100, three tabs get 33, 33 and 34, so no gap is left at the end. Without
        // tabs the loop does not run and nothing is divided by zero.
        for (int i = 0; i < count; ++i) {
            // Equal shares; the last tab takes what the division left.
            const int tab = i == count - 1 ? length - offset : length / count;
            FVisiblePages.at(i)->FDisplayRect = make(a0 + offset, a0 + offset + tab, t0, t1);
            FDrawnTabs.append(i);
            offset += tab;
        }
        return;
    }

    const int floor = ScrollFloor();
    // Brings the scroll start back into range after tabs have gone: a start of 5 with three tabs
    // left becomes 2. The upper limit is applied last and so wins over the floor when there are
    // very few tabs.
    FPageScrollStart = std::max(FPageScrollStart, floor);
    if (count > 0)
        FPageScrollStart = std::min(FPageScrollStart, count - 1);
    // Adds up what must fit: the pinned first tab, the tabs from the scroll start on, and the
    // attach button, which sits in the row with them. Tabs scrolled away are not counted.
    int total = FAlwaysShowFirstPage && count > 0 ? TabLength(FVisiblePages.first()) : 0;
    for (int i = FPageScrollStart; i < count; ++i)
        total += TabLength(FVisiblePages.at(i));
    const int attachAlong = vertical ? GetAttachBtnHeight() : GetAttachBtnWidth();
    if (FShowAttachButton)
        total += attachAlong;
    if (CloseButtonShown())
        FCloseBtnRect = place(GetCloseBtnWidth(), GetCloseBtnHeight());
    if (FShowCustomButton)
        FCustomBtnRect = place(GetCustomBtnWidth(), GetCustomBtnHeight());
    // The second condition keeps the scroll buttons while the head is scrolled. Otherwise, once
    // the remaining tabs fitted, the page-up button would vanish and the earlier tabs could not be
    // reached.
    FPageScrollVisible = a1 - a0 - taken < total || FPageScrollStart > floor;
    if (FPageScrollVisible) {
        // While scrolling, the attach button stands at the far end with the others. Page down is
        // placed before page up, so page up ends nearer the tabs.
        if (FShowAttachButton)
            FAttachBtnRect = place(GetAttachBtnWidth(), GetAttachBtnHeight());
        FPageDownBtnRect = place(GetPageDownBtnWidth(), GetPageDownBtnHeight());
        FPageUpBtnRect = place(GetPageUpBtnWidth(), GetPageUpBtnHeight());
    }
    const int length = a1 - taken - a0;
    int offset = 0;
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        // A pinned first tab is laid out even when the scroll start has passed it; the others
        // before the start are skipped.
        if (!(i == 0 && FAlwaysShowFirstPage) && i < FPageScrollStart)
            continue;
        const int tab = TabLength(FVisiblePages.at(i));
        const QRect rect = make(a0 + offset, a0 + offset + tab, t0, t1);
        offset += tab;
        // A tab is shown whole or not at all: with a length of 100 and tabs of 40, two are laid
        // out and the third, which would end at 120, stops the loop.
        if (offset > length)
            break;
        FVisiblePages.at(i)->FDisplayRect = rect;
        FDrawnTabs.append(i);
        ++drawn;
        // Without scrolling the attach button follows the last tab.
        if (!FPageScrollVisible && FShowAttachButton) {
            const int across = vertical ? GetAttachBtnWidth() : GetAttachBtnHeight();
            const int margin = (t1 - t0 - across) / 2;
            // Written again for each tab laid out, so the place after the last one remains.
            FAttachBtnRect =
                make(a0 + offset, a0 + offset + attachAlong, t0 + margin, t1 - margin);
        }
    }
    // The furthest useful start. Ten tabs with four drawn give 6, so tabs 6 to 9 fill the head.
    // With a pinned first tab only three of the four scroll, and the start is 10 - 4 + 1 = 7.
    FMaxPageScrollStart = count - drawn + (FAlwaysShowFirstPage ? 1 : 0);
}

// ---- drawing ------------------------------------------------------------------------------

void TRyPageControl::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    TRyCustomControl::CustomPaint(APainter, ADrawRect);
    // Laid out anew for each paint, so a setter that changes the look needs no more than an
    // update. It must come before DrawHead, which reads the rectangles and FDrawnTabs.
    LayoutHead();
    if (FShowCard)
        DrawHead(APainter, GetHeadRect());
    DrawTabs(APainter, GetTabRect());
}

void TRyPageControl::DrawTabs(QPainter &, const QRect &)
{
    // The pages draw themselves.
}

void TRyPageControl::DrawHead(QPainter &APainter, const QRect &AHeadRect)
{
    // The four methods end in the same DrawHeadLine, since LayoutHead has already turned the
    // rectangles to suit the side.
    switch (FTabOrientation) {
    case toLeft:
        DrawHead_Orientation_Left(APainter, AHeadRect);
        break;
    case toTop:
        DrawHead_Orientation_Top(APainter, AHeadRect);
        break;
    case toRight:
        DrawHead_Orientation_Right(APainter, AHeadRect);
        break;
    case toBottom:
        DrawHead_Orientation_Bottom(APainter, AHeadRect);
        break;
    }
}

void TRyPageControl::DrawHead_Orientation_Left(QPainter &APainter, const QRect &AHeadRect)
{
    DrawHeadLine(APainter, AHeadRect);
}

void TRyPageControl::DrawHead_Orientation_Top(QPainter &APainter, const QRect &AHeadRect)
{
    DrawHeadLine(APainter, AHeadRect);
}

void TRyPageControl::DrawHead_Orientation_Right(QPainter &APainter, const QRect &AHeadRect)
{
    DrawHeadLine(APainter, AHeadRect);
}

void TRyPageControl::DrawHead_Orientation_Bottom(QPainter &APainter, const QRect &AHeadRect)
{
    DrawHeadLine(APainter, AHeadRect);
}

void TRyPageControl::DrawHeadLine(QPainter &APainter, const QRect &AHeadRect)
{
    PageControlLog.Guard("TRyPageControl.DrawHead", [&] {
        if (FDrawTabBackground)
            TSkinHelper::DrawButton(APainter, FSkin.TabBackGround, AHeadRect, 8);
        // FDrawnTabs holds indexes into FVisiblePages, so it is valid only until the list is next
        // rebuilt. The buttons are drawn after the tabs.
        for (const int index : FDrawnTabs)
            DrawTab(APainter, index, FVisiblePages.at(index)->FDisplayRect);
        DrawControlButtons(APainter);
    });
}

void TRyPageControl::DrawTabBtn(QPainter &APainter, const QImage &AImage, bool ADown,
                                const QRect &ARect)
{
    PageControlLog.Guard("TRyPageControl.DrawTabBtn", [&] {
        // Only the bitmap style uses AImage. Other styles draw nothing for a normal or hovered tab
        // and a rounded plate for a selected or pressed one.
        if (FTabDrawStyle == tdsUseBitmap) {
            TSkinHelper::DrawButton(APainter, AImage, ARect, 4);
            return;
        }
        if (!ADown)
            return;
        // The theme's colour, deep enough for the selected caption to read on it whatever
        // lies under the tabs; a dark one would vanish on its own dark surface.
        constexpr double CaptionContrast = 4.5;
        const QColor colour = PlateFor(LightPalette().TextOnAccent,
                                       VisibleThemeColor(ThemeColor()), CaptionContrast);
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(colour);
        APainter.drawRoundedRect(QRectF(ARect.adjusted(3, 3, -3, -3)), 3, 3);
        APainter.restore();
    });
}

void TRyPageControl::DrawTab(QPainter &APainter, int AIndex, const QRect &ARect)
{
    TRyTabSheet *sheet = FVisiblePages.at(AIndex);
    const int active = ActivePageIndex();
    const QImage *background = nullptr;
    // The selected tab looks pressed whether or not the mouse is on it; another tab reacts to the
    // mouse only while no control button is hovered. Where no case fits, background stays null and
    // the tab gets no backing.
    if (AIndex == FMouseOverPageIndex) {
        if (AIndex == active)
            background = &FSkin.TabBtn[TPageControlSkin::Down];
        else if (FMouseEnterControlButton == tcbNone)
            background =
                &FSkin.TabBtn[IsMouseDown() ? TPageControlSkin::Down : TPageControlSkin::Hover];
        else if (FDrawTabNormal)
            background = &FSkin.TabBtn[TPageControlSkin::Normal];
    } else if (AIndex == active) {
        background = &FSkin.TabBtn[TPageControlSkin::Down];
    } else if (FDrawTabNormal) {
        background = &FSkin.TabBtn[TPageControlSkin::Normal];
    }
    if (background)
        DrawTabBtn(APainter, *background, background == &FSkin.TabBtn[TPageControlSkin::Down],
                   ARect);
    // The keyboard's place: a thin accent line under the selected tab of a focused control.
    if (AIndex == active && FFocused) {
        APainter.save();
        APainter.setPen(QPen(LightPalette().Accent, 1));
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRoundedRect(QRectF(ARect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        APainter.restore();
    }

    const bool vertical = Vertical();
    const bool hasIcon = sheet->ImageIndex() >= 0;
    const bool caption = CaptionShown(sheet);
    // An image index past the end of the list draws no icon, though CaptionRect still keeps its
    // room.
    if (hasIcon && sheet->ImageIndex() < FIconList->Count()) {
        // Despite its name, the disabled list serves each tab that is not selected, whether
        // enabled or not.
        TRyImageList *list = AIndex == active ? FIconList.get() : FDisabledIconList.get();
        if (const QImage *icon = list->GetImage(sheet->ImageIndex())) {
            QPoint at;
            if (vertical)
                at = QPoint(ARect.left() + (FTabHeight - FIconWidth) / 2,
                            caption ? ARect.top() + 4
                                    : ARect.top() + (ARect.height() - FIconHeight) / 2);
            else
                at = QPoint(caption ? ARect.left() + 4
                                    : ARect.left() + (ARect.width() - FIconWidth) / 2,
                            ARect.top() + (FTabHeight - FIconHeight) / 2);
            DrawReadableIcon(APainter, QRect(at, QSize(FIconWidth, FIconHeight)), *icon);
        }
    }
    if (!caption)
        return;
    const QRect letters = CaptionRect(sheet);
    // A copy, so the colour chosen for this tab does not carry over to the next. Greying comes
    // first, then the light text on the accent plate, then a colour picked for the background; a
    // font set by the owner keeps its own.
    TUIFont font = FFont;
    // A disabled control greys every caption, as a disabled tab greys its own.
    if (!sheet->TabEnabled() || !isEnabled())
        font.Color = DisabledTextColor;
    else if (!FFontColorSet && FTabDrawStyle != tdsUseBitmap
             && background == &FSkin.TabBtn[TPageControlSkin::Down])
        font.Color = TSkinHelper::FromQColor(LightPalette().TextOnAccent);
    else if (!FFontColorSet)
        font.Color = BestTextColorUnder(APainter, ARect);
    TSkinHelper::DrawText(APainter, sheet->Caption(), font, letters.x(), letters.y(), vertical);
}

QRect TRyPageControl::CaptionRect(const TRyTabSheet *ASheet) const
{
    // Reads the rectangle from the last LayoutHead, so it holds only for a tab that was laid out
    // there.
    if (!CaptionShown(ASheet))
        return QRect();
    const QRect &tab = ASheet->FDisplayRect;
    const bool hasIcon = ASheet->ImageIndex() >= 0;
    // Measured with the text horizontal; a vertical head exchanges the two in the result. On a
    // horizontal head, a tab at 100 with a padding of 6 and an icon of 16 puts the letters at 100
    // + 4 + 6 + 16 + 4 = 130.
    const int height = TSkinHelper::GetTextHeight(ASheet->Caption(), FFont);
    const int width = TSkinHelper::GetTextWidth(ASheet->Caption(), FFont);
    const int padding = CaptionPadding(FFont);
    if (Vertical())
        return QRect(tab.left() + (FTabHeight - height) / 2,
                     tab.top() + 4 + padding + (hasIcon ? FIconHeight + 4 : 0), height, width);
    return QRect(tab.left() + 4 + padding + (hasIcon ? FIconWidth + 4 : 0),
                 tab.top() + (FTabHeight - height) / 2, width, height);
}

void TRyPageControl::DrawControlButtons(QPainter &APainter)
{
    APainter.save();
    // A disabled control has no greyed pictures for most of these buttons, so they are faded as a
    // group; restore ends the fading.
    if (!isEnabled())
        APainter.setOpacity(0.45);
    DrawControlButtonImages(APainter);
    APainter.restore();
}

void TRyPageControl::DrawControlButtonImages(QPainter &APainter)
{
    // Only the button under the mouse leaves the normal picture, and it looks pressed while the
    // mouse button is held.
    const auto state = [this](TRyTabControlButton AButton) {
        if (FMouseEnterControlButton != AButton)
            return TPageControlSkin::Normal;
        return IsMouseDown() ? TPageControlSkin::Down : TPageControlSkin::Hover;
    };
    if (FShowAttachButton)
        DrawScaled(APainter, FSkin.AttachBtn[state(tcbAttach)], FAttachBtnRect);
    if (CloseButtonShown())
        DrawScaled(APainter, FSkin.CloseBtn[state(tcbClose)], FCloseBtnRect);
    if (FShowCustomButton)
        DrawScaled(APainter, FSkin.CustomBtn[state(tcbCustom)], FCustomBtnRect);
    if (!FPageScrollVisible)
        return;
    // At either end of the scroll range the button shows its disabled picture and ignores the
    // mouse state. The release handler uses the same two limits.
    DrawScaled(
        APainter,
        FSkin.PageDownBtn[FPageScrollStart == FMaxPageScrollStart ? TPageControlSkin::Disabled
                                                                  : state(tcbPageDown)],
        FPageDownBtnRect);
    DrawScaled(APainter,
               FSkin.PageUpBtn[FPageScrollStart == ScrollFloor() ? TPageControlSkin::Disabled
                                                                 : state(tcbPageUp)],
               FPageUpBtnRect);
}

// ---- mouse, keyboard, focus ---------------------------------------------------------------

bool TRyPageControl::PtInControlButtons(QPoint APoint) const
{
    // A rectangle counts only while its button is shown. TabAtPos asks this first, so a button
    // wins over a tab at the same point.
    return (CloseButtonShown() && FCloseBtnRect.contains(APoint))
           || (FShowCustomButton && FCustomBtnRect.contains(APoint))
           || (FPageScrollVisible
               && (FPageUpBtnRect.contains(APoint) || FPageDownBtnRect.contains(APoint)))
           || (FShowAttachButton && FAttachBtnRect.contains(APoint));
}

TRyTabControlButton TRyPageControl::ControlButtonAt(QPoint APoint) const
{
    if (CloseButtonShown() && FCloseBtnRect.contains(APoint))
        return tcbClose;
    if (FShowCustomButton && FCustomBtnRect.contains(APoint))
        return tcbCustom;
    if (FShowAttachButton && FAttachBtnRect.contains(APoint))
        return tcbAttach;
    if (FPageScrollVisible && FPageUpBtnRect.contains(APoint))
        return tcbPageUp;
    if (FPageScrollVisible && FPageDownBtnRect.contains(APoint))
        return tcbPageDown;
    return tcbNone;
}

int TRyPageControl::TabAtPos(int AX, int AY)
{
    // What the mouse meets is what the next paint shows.
    LayoutHead();
    const QPoint point(AX, AY);
    if (PtInControlButtons(point))
        return -1;
    // The pinned first tab is tried by itself, because the loop below starts at the scroll start
    // and would miss it.
    if (FAlwaysShowFirstPage && !FVisiblePages.isEmpty()
        && FVisiblePages.first()->FDisplayRect.contains(point))
        return 0;
    for (int i = std::max(0, FPageScrollStart); i < FVisiblePages.size(); ++i)
        if (FVisiblePages.at(i)->FDisplayRect.contains(point))
            return i;
    return -1;
}

void TRyPageControl::mousePressEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mousePressEvent(AEvent);
    const QPoint point = AEvent->position().toPoint();
    // Taken before the selection, so ChangeActivePage sees the focus where this press has put it.
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    // With the focus, any mouse button selects. A press beside the tabs passes -1 to SetTabIndex,
    // which clears the index but leaves the page up.
    if (hasFocus()) {
        const int index = TabAtPos(point.x(), point.y());
        if (index != FMouseOverPageIndex) {
            FMouseOverPageIndex = index;
            if (index != -1)
                FMouseEnterControlButton = tcbNone;
        }
        SetTabIndex(index);
        update();
    }
    // The left button selects the tab even where the control could not take the focus.
    if (AEvent->button() == Qt::LeftButton) {
        const int index = TabAtPos(point.x(), point.y());
        if (index >= 0 && index <= PageCount() - 1)
            SetTabIndex(index);
    }
}

void TRyPageControl::mouseMoveEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mouseMoveEvent(AEvent);
    const QPoint point = AEvent->position().toPoint();
    const int index = TabAtPos(point.x(), point.y());
    // Off the tabs the index stays -1, and that is when the control buttons are tracked. Coming
    // from a tab, the first move only records the -1 below, and the next one lights the button.
    if (index == FMouseOverPageIndex) {
        if (const TRyTabControlButton button = ControlButtonAt(point); button != tcbNone) {
            // Repaints only when the hovered button changes, not for each move within it.
            if (button != FMouseEnterControlButton) {
                FMouseEnterControlButton = button;
                update();
            }
            return;
        }
        if (FMouseEnterControlButton != tcbNone) {
            FMouseEnterControlButton = tcbNone;
            update();
        }
        return;
    }
    FMouseOverPageIndex = index;
    if (GetHeadRect().contains(point) && index >= 0 && index < FVisiblePages.size())
        setToolTip(FVisiblePages.at(index)->TabHint());
    if (index != -1)
        FMouseEnterControlButton = tcbNone;
    update();
}

void TRyPageControl::mouseReleaseEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mouseReleaseEvent(AEvent);
    const QPoint point = AEvent->position().toPoint();
    const int index = TabAtPos(point.x(), point.y());
    // When the tab under the mouse is not the one last noted, the release only brings the hover
    // state up to date and fires no button.
    if (index != FMouseOverPageIndex) {
        FMouseOverPageIndex = index;
        if (index != -1)
            FMouseEnterControlButton = tcbNone;
        update();
        return;
    }
    if (AEvent->button() != Qt::LeftButton)
        return;
    PageControlLog.Guard("TRyPageControl.MouseUp", [&] {
        // A button fires on release over it, wherever the press happened.
        if (CloseButtonShown() && FCloseBtnRect.contains(point)) {
            // The page control closes nothing itself; what the button does is up to the owner's
            // handler. The same holds for the custom and attach buttons.
            if (FOnCloseBtnClick)
                FOnCloseBtnClick(this);
        } else if (FShowCustomButton && FCustomBtnRect.contains(point)) {
            if (FOnCustomBtnClick)
                FOnCustomBtnClick(this);
        } else if (FShowAttachButton && FAttachBtnRect.contains(point)) {
            if (FOnAttachBtnClick)
                FOnAttachBtnClick(this);
        } else if (FPageScrollVisible && FPageUpBtnRect.contains(point)) {
            // One tab per click, between ScrollFloor() and FMaxPageScrollStart. TabAtPos has just
            // run LayoutHead, so the upper limit fits the present size.
            if (FPageScrollStart > ScrollFloor()) {
                --FPageScrollStart;
                update();
            }
        } else if (FPageScrollVisible && FPageDownBtnRect.contains(point)) {
            if (FPageScrollStart < FMaxPageScrollStart) {
                ++FPageScrollStart;
                update();
            }
        }
    });
}

void TRyPageControl::leaveEvent(QEvent *AEvent)
{
    TRyCustomControl::leaveEvent(AEvent);
    // Without this the last hovered tab or button would stay lit after the mouse has gone.
    FMouseOverPageIndex = -1;
    FMouseEnterControlButton = tcbNone;
    setToolTip(QString());
    QToolTip::hideText();
    update();
}

void TRyPageControl::focusInEvent(QFocusEvent *AEvent)
{
    TRyCustomControl::focusInEvent(AEvent);
    // Set before the focus is handed on, so that the FocusOut this causes clears it again in
    // event() and no focus frame is left behind.
    FFocused = true;
    // A page without a tab hands the focus to its first control.
    if (FActivePage && !FActivePage->FTabVisible)
        if (QWidget *child = FirstFocusableChild(FActivePage))
            child->setFocus(AEvent->reason());
    update();
}

void TRyPageControl::resizeEvent(QResizeEvent *AEvent)
{
    TRyCustomControl::resizeEvent(AEvent);
    // The sheets are not in a Qt layout, so their size must be set by hand here.
    AlignPages();
    // A resize scrolls the head back to its start.
    if (FPageScrollVisible && FPageScrollStart > ScrollFloor())
        FPageScrollStart = ScrollFloor();
}

bool TRyPageControl::event(QEvent *AEvent)
{
    // The skin pictures are held in FSkin, so a theme change has to load them again; a repaint
    // alone would show the old ones.
    if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)) {
        LoadResources();
        update();
    } else if (AEvent->type() == QEvent::FocusOut) {
        FFocused = false;
        update();
    }
    // Both events still go on to the base class, which may have its own work to do for them.
    return TRyCustomControl::event(AEvent);
}
