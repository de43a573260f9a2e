#include "chatwindows/SelEmotionFrm.h"

#include "chatwindows/EmotionMngFrm.h"

#include "UI/ImageBox.h"
#include "UI/ModalResult.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"

#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

const TLogScope kLog("SelEmotionFrm", "TfrmSelEmotion");

constexpr int RowHeight = 50;

// Runs ADo once AWindow is the active window: at once when it is, else as soon as the window
// manager has activated it. A dialog that closes hands the activation back a moment later; a
// popup shown before it came would take it for a turn to another window and close.
class TWhenActive : public QObject {
public:
    static void Run(QWidget *AWindow, std::function<void()> ADo)
    {
        if (AWindow->isActiveWindow()) {
            ADo();
            return;
        }
        new TWhenActive(AWindow, std::move(ADo));
        AWindow->activateWindow();
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::WindowActivate && AWatched == parent()) {
            // Once: the filter goes before the popup shows.
            std::function<void()> run = std::move(FDo);
            deleteLater();
            parent()->removeEventFilter(this);
            run();
        }
        return false;
    }

private:
    TWhenActive(QWidget *AWindow, std::function<void()> ADo) : QObject(AWindow), FDo(std::move(ADo))
    {
        AWindow->installEventFilter(this);
    }

    std::function<void()> FDo;
};

} // namespace

int TEmotionLine::GetUnCreatedItemIndex() const
{
    for (int i = 0; i < 8; ++i)
        if (!EmotionImages_Created[size_t(i)])
            return i;
    return -1;
}

TfrmSelEmotion::TfrmSelEmotion(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    pgctrlClient = new TRyPageControl(this);
    pgctrlClient->setGeometry(2, 2, 404, 230);
    pgctrlClient->SetTabOrientation(toBottom);
    pgctrlClient->SetTabHeight(28);
    pgctrlClient->SetAlwaysShowFirstPage(true);
    pgctrlClient->SetShowAttachButton(true);
    pgctrlClient->SetOnAttachBtnClick([this](QObject *) {
        kLog.Guard("pgctrlClientAttachBtnClick", [&] { pgctrlClientAttachBtnClick(); });
    });
    tsSystemEmotions = new TRyTabSheet(pgctrlClient);
    tsSystemEmotions->SetPageControl(pgctrlClient);
    tsSystemEmotions->SetCaption(tr("系统表情"));
    pgctrlClient->SetActivePage(tsSystemEmotions);
    resize(408, 232);
    setAccessibleName(tr("聊天表情"));
    // The popup shows first; its pages fill in at the next two ticks.
    tmrDelayLoad.setInterval(10);
    tmrLoadCustom.setInterval(10);
    connect(&tmrDelayLoad, &QTimer::timeout, this, [this] { tmrDelayLoadTimer(); });
    connect(&tmrLoadCustom, &QTimer::timeout, this, [this] {
        tmrLoadCustom.stop();
        ReloadCustomEmotions();
    });
    tmrDelayLoad.start();
}

TfrmSelEmotion::~TfrmSelEmotion()
{
    if (OnDestroy)
        OnDestroy(this);
}

void TfrmSelEmotion::LoadNow()
{
    if (!FLoaded)
        tmrDelayLoadTimer();
    tmrLoadCustom.stop();
    ReloadCustomEmotions();
}

void TfrmSelEmotion::tmrDelayLoadTimer()
{
    tmrDelayLoad.stop();
    if (FLoaded)
        return;
    FLoaded = true;
    kLog.Guard("tmrDelayLoadTimer", [&] {
        static const std::vector<TEmotionItem> none;
        const auto &emotions = ResourceManager ? ResourceManager->Emotions() : none;
        for (int i = 0; i < SystemBoxes; ++i) {
            auto *box = new TRyImageBox(tsSystemEmotions);
            box->SetStyleName(QStringLiteral("1"));
            // An emotion keeps its own size; the box only frames it.
            box->SetStretch(false);
            box->setObjectName(QStringLiteral("imgboxEmotion%1").arg(i));
            box->setGeometry(2 + 50 * (i % 8), 2 + 50 * (i / 8), 50, 50);
            box->setProperty("tag", i);
            if (i < int(emotions.size())) {
                const TEmotionItem &item = emotions[size_t(i)];
                box->setToolTip(item.EmotionName());
                box->setAccessibleName(item.EmotionName());
                box->LoadFromGPImage(item.EmotionImage());
                box->setCursor(Qt::PointingHandCursor);
                box->installEventFilter(this);
            } else {
                // An empty box: framed, never lit, and no click.
                box->SetShowActiveFrame(false);
            }
            box->show();
            SystemBoxList.push_back(box);
        }
    });
    tmrLoadCustom.start();
}

bool TfrmSelEmotion::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        const QVariant tag = AWatched->property("tag");
        if (tag.isValid()) {
            ChooseSystem(tag.toInt());
            return true;
        }
    }
    return TRySkinPopupForm::eventFilter(AWatched, AEvent);
}

int TfrmSelEmotion::CellWidth(int ARows)
{
    return ARows > 4 ? 48 : 50;
}

int TfrmSelEmotion::HitSlot(const TEmotionLine &ALine, const QRect &ARow, QPoint APoint, int ARows)
{
    const int cell = CellWidth(ARows);
    const int w = cell == 48 ? 44 : 46;
    for (int i = 0; i < 8; ++i) {
        if (!ALine.EmotionImages_Created[size_t(i)])
            continue;
        const int x = ARow.left() + 4 + i * cell;
        if (APoint.x() >= x && APoint.x() < x + w && APoint.y() >= ARow.top() + 2
            && APoint.y() < ARow.top() + 46)
            return i;
    }
    return -1;
}

void TfrmSelEmotion::ReloadCustomEmotions()
{
    kLog.Guard("ReloadCustomEmotions", [&] {
        if (!QFileInfo::exists(CustomEmotions::ListFile()))
            return;
        TEmotionGroupList groups;
        CustomEmotions::Read(CustomEmotions::ListFile(), groups);
        // The pages go before the pictures they point at.
        for (auto &page : CustomPages) {
            // A sheet leaves its page control as it is freed, with its view.
            delete page->Sheet;
        }
        CustomPages.clear();
        FEmotionGroupList = std::move(groups);
        for (const auto &group : FEmotionGroupList)
            AddEmotionPage(*group);
    });
}

void TfrmSelEmotion::AddEmotionPage(const TEmotionGroup &AGroup)
{
    // A name that a page has already (the system page's included) adds nothing: only a list
    // edited by hand holds such a group, and its pictures stay out of the picker.
    if (AGroup.FGroupName.compare(tsSystemEmotions->Caption(), Qt::CaseInsensitive) == 0)
        return;
    for (const auto &page : CustomPages)
        if (page->Sheet->Caption().compare(AGroup.FGroupName, Qt::CaseInsensitive) == 0)
            return;
    auto page = std::make_unique<TCustomPage>();
    page->Sheet = new TRyTabSheet(pgctrlClient);
    page->Sheet->SetPageControl(pgctrlClient);
    page->Sheet->SetCaption(AGroup.FGroupName);
    page->View = new TRyZoneView(page->Sheet);
    page->View->setGeometry(page->Sheet->rect());
    page->View->setAccessibleName(AGroup.FGroupName);
    TCustomPage *p = page.get();
    const int rows = (int(AGroup.FImageList.size()) + 7) / 8;
    page->View->BeginUpdate();
    TZoneList *list = page->View->LockZoneList();
    for (size_t k = 0; k < AGroup.FImageList.size(); ++k) {
        const size_t row = k / 8;
        if (row >= p->Lines.size()) {
            p->Lines.push_back(std::make_unique<TEmotionLine>());
            TZone *zone = list->Add();
            zone->SetHeight(RowHeight);
            zone->Data = p->Lines.back().get();
        }
        TEmotionLine &line = *p->Lines[row];
        const int slot = line.GetUnCreatedItemIndex();
        line.EmotionImages[size_t(slot)] = AGroup.FImageList[k].get();
        line.EmotionImages_Created[size_t(slot)] = true;
    }
    page->View->UnLockZoneList();
    page->View->EndUpdate();
    TZoneEvents &events = page->View->Events();
    events.OnDrawZone = [rows](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        const auto *line = static_cast<const TEmotionLine *>(AZone->Data);
        const int cell = CellWidth(rows);
        const QColor theme = SkinManager && SkinManager->CurrentTheme()
                                 ? TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color())
                                 : CurrentPalette().Accent;
        for (int i = 0; line && i < 8; ++i) {
            if (!line->EmotionImages_Created[size_t(i)])
                continue;
            const int x = ARect.left() + 4 + i * cell;
            if (AZone->MouseOver() && AZone->HitTestIndex == i) {
                APainter.setPen(QPen(theme, 2));
                APainter.drawRect(x - 1, ARect.top() + 1, cell == 48 ? 46 : 48, 48);
            }
            const QImage &thumb = line->EmotionImages[size_t(i)]->GPImage;
            if (!thumb.isNull())
                APainter.drawImage(
                    FitPicture(thumb, QRect(x, ARect.top() + 2, cell == 48 ? 44 : 46, 46), false),
                    thumb);
        }
    };
    events.OnZoneHitTest = [rows](QObject *, TZone *AZone, const QRect &ARect, int AX, int AY,
                                  int &AHitTestIndex) {
        if (const auto *line = static_cast<const TEmotionLine *>(AZone->Data)) {
            const int slot = HitSlot(*line, ARect, QPoint(AX, AY), rows);
            if (slot >= 0)
                AHitTestIndex = slot;
        }
    };
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int AIndex) {
        const auto *line = static_cast<const TEmotionLine *>(AZone->Data);
        if (!line || AIndex < 0 || AIndex > 7 || !line->EmotionImages_Created[size_t(AIndex)])
            return;
        ChooseCustom(*line->EmotionImages[size_t(AIndex)]);
    };
    page->View->show();
    CustomPages.push_back(std::move(page));
}

void TfrmSelEmotion::ChooseSystem(int AIndex)
{
    if (!ResourceManager || AIndex < 0 || AIndex >= int(ResourceManager->Emotions().size()))
        return;
    const TEmotionItem &item = ResourceManager->Emotions()[size_t(AIndex)];
    FSelEmotionCode = item.EmotionCode();
    FSelEmotionName = item.EmotionName();
    FSelEmotionIndex = item.EmotionIndex();
    FSelEmotionFile = item.EmotionFile();
    Choose();
}

void TfrmSelEmotion::ChooseCustom(const TEmotionImage &AImage)
{
    FSelEmotionCode = AImage.LastFileName;
    FSelEmotionName = AImage.LastFileName;
    FSelEmotionIndex = CustomPicture;
    FSelEmotionFile = AImage.FileName;
    Choose();
}

void TfrmSelEmotion::Choose()
{
    kLog.Guard("OnChange", [&] {
        if (OnChange)
            OnChange(this);
    });
    // Freed once this handler has returned.
    SetCanDestroy(false);
    FreePopupForm(this);
}

void TfrmSelEmotion::pgctrlClientAttachBtnClick()
{
    // The manager takes the picker's place: the picker goes out of sight at once, but it
    // owns the modal manager and must outlive it.
    SetCanDestroy(false);
    const QPoint at = pos();
    hide();
    int result = mrCancel;
    QString shownGroup;
    kLog.Guard("OpenEmotionMng", [&] {
        TfrmEmotionMng manager(this);
        result = manager.ShowModal();
        if (const TEmotionGroup *group = manager.SelectedGroup())
            shownGroup = group->FGroupName;
    });
    // The picker comes back where it stood. Cancelled, its pages are as they were; saved, the
    // person came for the pictures just added: it shows the page of the group the manager
    // showed last.
    if (result == mrOK) {
        ReloadCustomEmotions();
        TRyTabSheet *page = CustomPages.empty() ? nullptr : CustomPages.front()->Sheet;
        for (const auto &custom : CustomPages)
            if (custom->Sheet->Caption() == shownGroup)
                page = custom->Sheet;
        if (page)
            pgctrlClient->SetActivePage(page);
    }
    SetCanDestroy(true);
    // The manager had the keyboard: the conversation the picker was opened from takes it back,
    // and the picker shows over it once it has.
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) {
        PopupAt(at);
        return;
    }
    TWhenActive::Run(owner, [picker = QPointer<TfrmSelEmotion>(this), at] {
        if (picker)
            picker->PopupAt(at);
    });
}
