// The quick launch bar: a row of small icon buttons, one per entry of its list, on the skin's
// background. Buttons that do not fit into the bar's width are hidden; a click on one reports
// its entry through the bar.
#pragma once

#include "UI/ControlsCommon.h"

#include <QIcon>
#include <QImage>
#include <QPointer>

#include <memory>
#include <vector>

class TRyQuickLaunchBar;
class TRyQuickLaunchList;

// The faces of a small tool button, from "ControlStyle\SpeedButton\STYLE\"; where the style
// gives none, the button draws a plate of its own in the theme colour.
struct TSpeedButtonSkin {
    QImage Normal, Hover, Down, Disabled, Focused;
    void Load(const QString &AStyleName);
};

// A 22 by 22 tool button with a 16-pixel icon, optionally with its caption under it.
class TRyQuickLaunchButton : public TRyClickControl {
    Q_OBJECT

public:
    explicit TRyQuickLaunchButton(QWidget *AParent = nullptr);

    const QIcon &Icon() const { return FIcon; }
    void SetIcon(const QIcon &AValue);
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool AValue);

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void DoMouseLeaveEx() override;

private:
    void DrawFace(QPainter &APainter, const QRect &ARect);
    void DrawIconCaption(QPainter &APainter, const QRect &ARect);

    TSpeedButtonSkin FSkin;
    QIcon FIcon;
    QString FCaption;
    bool FShowCaption = false;
};

class TRyQuickLaunchItem {
public:
    explicit TRyQuickLaunchItem(TRyQuickLaunchList *AList) : FQuickLaunchList(AList) {}
    ~TRyQuickLaunchItem();
    TRyQuickLaunchItem(const TRyQuickLaunchItem &) = delete;
    TRyQuickLaunchItem &operator=(const TRyQuickLaunchItem &) = delete;

    // Taken over by the button at the next Rebuild.
    QString Caption;
    QString Hint;
    // The owner's object; not owned.
    void *Data = nullptr;
    const QIcon &Icon() const { return FIcon; }
    // An empty icon is ignored; the entry keeps its own copy.
    void SetIcon(const QIcon &AValue);
    // None until the entry first fits into the bar.
    TRyQuickLaunchButton *Button() const { return FButton; }

private:
    friend class TRyQuickLaunchBar;
    // Places the entry's button as the AIndex-th of the row; false (and hidden) when it
    // would reach past ALimit.
    bool UpdateButton(TRyQuickLaunchBar *ABar, int AIndex, int ALimit);

    TRyQuickLaunchList *FQuickLaunchList;
    QPointer<TRyQuickLaunchButton> FButton;
    QIcon FIcon;
    bool FIconChanged = false;
};

class TRyQuickLaunchList {
public:
    explicit TRyQuickLaunchList(TRyQuickLaunchBar *ABar) : FQuickLaunchBar(ABar) {}

    int Count() const { return int(FItems.size()); }
    TRyQuickLaunchItem *Items(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    // A new entry at the end; nothing shows until the bar's Rebuild.
    TRyQuickLaunchItem *Add();
    // Frees every entry with its button and rebuilds the bar.
    void Clear();
    int IndexOf(const TRyQuickLaunchItem *AItem) const;

private:
    TRyQuickLaunchBar *FQuickLaunchBar;
    std::vector<std::unique_ptr<TRyQuickLaunchItem>> FItems;
};

class TRyQuickLaunchBar : public TRyCustomControl {
    Q_OBJECT

public:
    // Buttons are 22 pixels square, one pixel apart, from 2 pixels in.
    static constexpr int ButtonSize = 22;
    static constexpr int ButtonStep = 23;
    static constexpr int Margin = 2;

    explicit TRyQuickLaunchBar(QWidget *AParent = nullptr);
    ~TRyQuickLaunchBar() override;

    TRyQuickLaunchList &Items() { return FItems; }
    // Lays the buttons out: those that fit into the width less 4 pixels show, the rest hide.
    void Rebuild();

Q_SIGNALS:
    void ButtonClick(int AIndex, TRyQuickLaunchItem *AItem);

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    // Its buttons keep their clicks; the room between them is the window's.
    bool OwnsClicks() const override { return false; }

private:
    friend class TRyQuickLaunchItem;
    void DoButtonClick(TRyQuickLaunchItem *AItem);

    TRyQuickLaunchList FItems;
};
