// The skinned page control: an ordered list of sheets, one of them active, and a head (the tab
// strip) on one of the four sides with tabs, icons, close, custom and attach buttons and page
// scroll buttons. Selecting a tab raises OnChanging, the new sheet's OnShow, the old sheet's
// OnHide and OnChange, in that order; a sheet whose tab is hidden is activated without them.
// With TabAnimated the new page slides in over the page area.
#pragma once

#include "UI/CustomControl.h"
#include "UI/FontString.h"
#include "UI/IconList.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>

#include <functional>
#include <memory>

class TRyPageControl;

using TNotifyEvent = std::function<void(QObject *ASender)>;
// Before a selection changes to ANewIndex; clearing AAllowChange keeps the current page.
using TRyTabChangingEvent =
    std::function<void(QObject *ASender, int ANewIndex, bool &AAllowChange)>;

enum TRyTabOrientation { toLeft, toTop, toRight, toBottom };
enum TTabDrawStyle { tdsUseBitmap, tdsUseSysColor };
enum TRyTabControlButton { tcbNone, tcbAttach, tcbPageUp, tcbPageDown, tcbCustom, tcbClose };

// The head's images, from "ControlStyle\PageControl\<style name>\Horizontal\" (top and bottom
// heads) or "...\Vertical\" (left and right heads).
struct TPageControlSkin {
    enum TState { Hover, Down, Normal, Disabled };
    QImage TabBackGround;
    QImage TabBtn[3]; // Hover, Down, Normal
    QImage AttachBtn[3];
    QImage CustomBtn[3];
    QImage CloseBtn[3];
    QImage PageDownBtn[4]; // Hover, Down, Normal, Disabled
    QImage PageUpBtn[4];
    QImage TabSheetBackground;
    void Load(const QString &AStyleName, bool AVertical);
};

class TRyTabSheet : public TRyCustomControl {
    Q_OBJECT

public:
    explicit TRyTabSheet(QWidget *AParent = nullptr);
    ~TRyTabSheet() override;

    TRyPageControl *PageControl() const { return FPageControl; }
    // Moves the sheet to another page control (appended there), or out of any with null.
    void SetPageControl(TRyPageControl *AValue);
    // Position among all sheets of the owner; -1 without owner.
    int PageIndex() const;
    void SetPageIndex(int AValue);
    // Position among the sheets whose tab is visible; -1 when hidden or without owner.
    int TabIndex() const;

    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool AValue);
    bool TabCanClose() const { return FTabCanClose; }
    void SetTabCanClose(bool AValue);
    // Greys the caption only; the tab stays selectable.
    bool TabEnabled() const { return FTabEnabled; }
    void SetTabEnabled(bool AValue);
    // Index into the owner's icon lists; -1 for none.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    int DisabledIndex() const { return FDisabledIndex; }
    void SetDisabledIndex(int AValue);
    // The page control's tool tip while the mouse is over the tab.
    const QString &TabHint() const { return FTabHint; }
    void SetTabHint(const QString &AValue) { FTabHint = AValue; }
    void *Data() const { return FData; }
    void SetData(void *AValue) { FData = AValue; }
    // The tab's rectangle in the head as last laid out (empty when not drawn).
    const QRect &DisplayRect() const { return FDisplayRect; }

    void SetOnShow(TNotifyEvent AEvent) { FOnShow = std::move(AEvent); }
    void SetOnHide(TNotifyEvent AEvent) { FOnHide = std::move(AEvent); }

    void DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                        int ASrcY) override;

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    // A page only holds the controls on it.
    bool OwnsClicks() const override { return false; }

private:
    friend class TRyPageControl;
    // Shows or hides the sheet; OnShow or OnHide when that changes whether it shows.
    void InternalSetVisible(bool AValue);
    void Changed();

    TRyPageControl *FPageControl = nullptr;
    TNotifyEvent FOnShow, FOnHide;
    int FDisabledIndex = -1;
    bool FTabEnabled = true;
    int FImageIndex = -1;
    void *FData = nullptr;
    bool FTabVisible = true;
    bool FTabCanClose = true;
    QRect FDisplayRect;
    QString FTabHint;
    QString FCaption;
};

// The control that slides the new page in over the page area: the page is drawn once into
// an image, and each frame puts the page control's background and that image at the offset.
class TRyTabAnimation : public QWidget {
    Q_OBJECT

public:
    explicit TRyTabAnimation(QWidget *AParent = nullptr);

    TRyTabSheet *CurPage() const { return FCurPage; }
    void SetCurPage(TRyTabSheet *AValue) { FCurPage = AValue; }
    TRyTabSheet *NewPage() const { return FNewPage; }
    void SetNewPage(TRyTabSheet *AValue) { FNewPage = AValue; }
    // Renders the new page into the client image.
    void BuildAnimation();
    // Composes one frame with the page AOffsetX pixels to the right (left when negative).
    void DrawAnimation(int AOffsetX);
    const QImage &Frame() const { return FBufferBitmap; }
    // Frames painted on screen since creation (the benchmark's count).
    qint64 FramesPainted() const { return FFramesPainted; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QPointer<TRyTabSheet> FCurPage;
    QPointer<TRyTabSheet> FNewPage;
    QImage FBufferBitmap;
    QImage FClientBitmap32;
    bool FZoneViewPage = false;
    qint64 FFramesPainted = 0;
};

class TRyPageControl : public TRyCustomControl {
    Q_OBJECT

public:
    // How long a slide takes: nine steps of about one frame each.
    static constexpr int SlideDuration = 140;

    explicit TRyPageControl(QWidget *AParent = nullptr);
    ~TRyPageControl() override;

    // ---- pages and selection
    int PageCount() const { return int(FPages.size()); }
    int VisiblePageCount() const { return int(FVisiblePages.size()); }
    // The sheet at AIndex of all sheets; an index out of range is logged and gives null.
    TRyTabSheet *GetPage(int AIndex) const;
    TRyTabSheet *ActivePage() const { return FActivePage; }
    // Activates a sheet of this control (one of another control is ignored); a sheet whose
    // tab is hidden, or none, is activated without OnChanging or OnChange.
    void SetActivePage(TRyTabSheet *AValue);
    // The active sheet's position among the visible tabs; -1 without one or when hidden.
    int ActivePageIndex() const;
    void SetActivePageIndex(int AValue);
    int TabIndex() const { return FTabIndex; }
    // Selects a visible tab with OnChanging and OnChange; out of range only clears TabIndex.
    virtual void SetTabIndex(int AValue);
    void SelectNextPage(bool AGoForward);
    // The neighbour of ACurPage in page order, wrapping; null when none qualifies.
    TRyTabSheet *FindNextPage(TRyTabSheet *ACurPage, bool AGoForward, bool ACheckTabVisible) const;
    virtual void HideAllTabs();
    virtual void ShowAllTabs();
    // The visible-tab index at a client point; -1 on a control button or empty head space.
    int TabAtPos(int AX, int AY);
    // The page area: the client less the head (the whole client without card).
    QRect DisplayRect() const;
    // Repaints the control and every sheet.
    void Repaint();

    // ---- look
    const QString &StyleName() const { return FStyleName; }
    void SetStyleName(const QString &AValue);
    int TabHeight() const { return FTabHeight; }
    void SetTabHeight(int AValue);
    TRyTabOrientation TabOrientation() const { return FTabOrientation; }
    void SetTabOrientation(TRyTabOrientation AValue);
    bool ShowCard() const { return FShowCard; }
    void SetShowCard(bool AValue);
    bool AlwaysShowFirstPage() const { return FAlwaysShowFirstPage; }
    void SetAlwaysShowFirstPage(bool AValue);
    bool OnlyShowActivePageCaption() const { return FOnlyShowActivePageCaption; }
    void SetOnlyShowActivePageCaption(bool AValue);
    bool FillInRow() const { return FFillInRow; }
    void SetFillInRow(bool AValue);
    int IconWidth() const { return FIconWidth; }
    void SetIconWidth(int AValue);
    int IconHeight() const { return FIconHeight; }
    void SetIconHeight(int AValue);
    bool DrawTabNormal() const { return FDrawTabNormal; }
    void SetDrawTabNormal(bool AValue);
    bool DrawTabBackground() const { return FDrawTabBackground; }
    void SetDrawTabBackground(bool AValue) { FDrawTabBackground = AValue; }
    TTabDrawStyle TabDrawStyle() const { return FTabDrawStyle; }
    void SetTabDrawStyle(TTabDrawStyle AValue);
    bool ShowTabHint() const { return FShowTabHint; }
    void SetShowTabHint(bool AValue) { FShowTabHint = AValue; }
    bool ShowAttachButton() const { return FShowAttachButton; }
    void SetShowAttachButton(bool AValue);
    bool ShowCustomButton() const { return FShowCustomButton; }
    void SetShowCustomButton(bool AValue);
    bool ShowCloseButton() const { return FShowCloseButton; }
    void SetShowCloseButton(bool AValue);
    bool TabAnimated() const { return FTabAnimated; }
    void SetTabAnimated(bool AValue) { FTabAnimated = AValue; }
    // The tab captions' font; its colour follows the head until a font sets one.
    const TUIFont &Font() const { return FFont; }
    void SetFont(const TUIFont &AValue);
    // Icons of the selected tab and of the others, both by the sheet's ImageIndex.
    TRyImageList *IconList() const { return FIconList.get(); }
    TRyImageList *DisabledIconList() const { return FDisabledIconList.get(); }
    const TPageControlSkin &Skin() const { return FSkin; }

    // ---- state of the last layout and of the mouse
    bool PageScrollVisible() const { return FPageScrollVisible; }
    int PageScrollStart() const { return FPageScrollStart; }
    int MaxPageScrollStart() const { return FMaxPageScrollStart; }
    int MouseOverPageIndex() const { return FMouseOverPageIndex; }
    TRyTabControlButton MouseEnterControlButton() const { return FMouseEnterControlButton; }
    QRect AttachBtnRect() const { return FAttachBtnRect; }
    QRect PageUpBtnRect() const { return FPageUpBtnRect; }
    QRect PageDownBtnRect() const { return FPageDownBtnRect; }
    QRect CustomBtnRect() const { return FCustomBtnRect; }
    QRect CloseBtnRect() const { return FCloseBtnRect; }
    TRyTabAnimation *TabAnimation() const { return FTabAnimation; }
    // The slide of the last page switch (stopped when none runs).
    const QVariantAnimation &Slide() const { return FSlide; }

    // ---- events
    void SetOnChange(TNotifyEvent AEvent) { FOnChange = std::move(AEvent); }
    void SetOnChanging(TRyTabChangingEvent AEvent) { FOnChanging = std::move(AEvent); }
    void SetOnCloseBtnClick(TNotifyEvent AEvent) { FOnCloseBtnClick = std::move(AEvent); }
    void SetOnCustomBtnClick(TNotifyEvent AEvent) { FOnCustomBtnClick = std::move(AEvent); }
    void SetOnAttachBtnClick(TNotifyEvent AEvent) { FOnAttachBtnClick = std::move(AEvent); }

    // The length of a tab along the head when the row is not filled.
    int TabLength(const TRyTabSheet *ASheet) const;
    // The room a caption keeps on either side inside its measured width (a sixth of the em,
    // as a typographic measurement gives it), so that the tab's plate, inset 3 pixels, does
    // not touch the caption.
    static int CaptionPadding(const TUIFont &AFont) { return AFont.Size / 6; }
    // The box of the letters a shown tab writes its caption in, in the control's coordinates;
    // empty where the tab shows no caption.
    QRect CaptionRect(const TRyTabSheet *ASheet) const;
    // Lays the head out as the next paint draws it: tab and button rectangles, whether the
    // scroll buttons show and how far the head can scroll.
    void LayoutHead();

protected:
    virtual void Rebuild();
    virtual QRect GetHeadRect() const;
    virtual QRect GetTabRect() const;
    virtual int GetAttachBtnWidth() const { return FTabHeight; }
    virtual int GetAttachBtnHeight() const { return FTabHeight; }
    virtual int GetCustomBtnWidth() const { return FTabHeight; }
    virtual int GetCustomBtnHeight() const { return FTabHeight; }
    virtual int GetCloseBtnWidth() const { return FTabHeight; }
    virtual int GetCloseBtnHeight() const { return FTabHeight; }
    virtual int GetPageDownBtnWidth() const { return FTabHeight; }
    virtual int GetPageDownBtnHeight() const { return FTabHeight; }
    virtual int GetPageUpBtnWidth() const { return FTabHeight; }
    virtual int GetPageUpBtnHeight() const { return FTabHeight; }
    virtual void DrawTabBtn(QPainter &APainter, const QImage &AImage, bool ADown,
                            const QRect &ARect);
    virtual void DrawHead_Orientation_Left(QPainter &APainter, const QRect &AHeadRect);
    virtual void DrawHead_Orientation_Top(QPainter &APainter, const QRect &AHeadRect);
    virtual void DrawHead_Orientation_Right(QPainter &APainter, const QRect &AHeadRect);
    virtual void DrawHead_Orientation_Bottom(QPainter &APainter, const QRect &AHeadRect);
    virtual void DrawHead(QPainter &APainter, const QRect &AHeadRect);
    virtual void DrawTabs(QPainter &APainter, const QRect &APageRect);
    virtual bool PtInControlButtons(QPoint APoint) const;
    virtual void LoadResources();
    virtual void Change();

    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    bool event(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    friend class TRyTabSheet;
    void InsertPage(TRyTabSheet *ASheet);
    void RemovePage(TRyTabSheet *ASheet);
    void MovePage(TRyTabSheet *ASheet, int AIndex);
    void ChangeActivePage(TRyTabSheet *ANewPage);
    // Starts the slide from the current to the new sheet over the page area.
    void StartSlide(TRyTabSheet *ACurPage, TRyTabSheet *ANewPage);
    void AlignPages();
    bool Vertical() const { return FTabOrientation == toLeft || FTabOrientation == toRight; }
    int ScrollFloor() const { return FAlwaysShowFirstPage ? 1 : 0; }
    bool CloseButtonShown() const;
    // The head in the orientation's direction (the four routines differ only by rectangle).
    void DrawHeadLine(QPainter &APainter, const QRect &AHeadRect);
    void DrawTab(QPainter &APainter, int AIndex, const QRect &ARect);
    // The control buttons, faded while the control is disabled.
    void DrawControlButtons(QPainter &APainter);
    void DrawControlButtonImages(QPainter &APainter);
    bool CaptionShown(const TRyTabSheet *ASheet) const;
    // The control button at a point, in the order the mouse tests them.
    TRyTabControlButton ControlButtonAt(QPoint APoint) const;
    void LogError(const QString &AMethod, const QString &AError) const;

    QList<TRyTabSheet *> FPages;
    TRyTabSheet *FActivePage = nullptr;
    int FTabHeight = 28;
    TRyTabOrientation FTabOrientation = toTop;
    bool FAlwaysShowFirstPage = false;
    bool FOnlyShowActivePageCaption = false;
    bool FShowCard = true;
    bool FFillInRow = false;
    int FTabIndex = 0;
    int FIconWidth = 16;
    int FIconHeight = 16;
    bool FDrawTabNormal = false;
    bool FDrawTabBackground = false;
    TTabDrawStyle FTabDrawStyle = tdsUseSysColor;
    bool FShowTabHint = true;
    std::unique_ptr<TRyImageList> FIconList, FDisabledIconList;
    QList<TRyTabSheet *> FVisiblePages;
    bool FShowAttachButton = false;
    bool FShowCustomButton = false;
    bool FShowCloseButton = false;
    int FMouseOverPageIndex = -1;
    bool FPageScrollVisible = false;
    int FPageScrollStart = 0;
    int FMaxPageScrollStart = 0;
    QRect FAttachBtnRect, FPageUpBtnRect, FPageDownBtnRect, FCustomBtnRect, FCloseBtnRect;
    TRyTabControlButton FMouseEnterControlButton = tcbNone;
    TNotifyEvent FOnChange;
    TRyTabChangingEvent FOnChanging;
    TNotifyEvent FOnCustomBtnClick, FOnAttachBtnClick, FOnCloseBtnClick;
    bool FTabAnimated = false;
    TRyTabAnimation *FTabAnimation = nullptr;
    QVariantAnimation FSlide;
    TPageControlSkin FSkin;
    QString FStyleName = QStringLiteral("0");
    TUIFont FFont;
    bool FFontColorSet = false;
    // The visible-tab indexes the last layout drew, in drawing order.
    QList<int> FDrawnTabs;
    bool FDestroying = false;
    bool FFocused = false;
};
