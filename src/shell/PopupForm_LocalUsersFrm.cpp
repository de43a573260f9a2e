#include "shell/PopupForm_LocalUsersFrm.h"

#include "UI/MessageBox.h"
#include "UI/PackImages.h"
#include "UI/Palette.h"
#include "UI/PopupList.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace {

// Every operation keeps its failure to the log: a failed deletion leaves the list as drawn.
template <typename F> void Guarded(const char *AMethod, F &&AStep)
{
    try {
        AStep();
    } catch (const std::exception &e) {
        LogException(QString::fromUtf8(e.what()), QStringLiteral("Main.bpl"),
                     QStringLiteral("PopupForm_LocalUsersFrm"),
                     QStringLiteral("TfrmPopupForm_LocalUsers.") + QLatin1String(AMethod));
    }
}

TLocalUserManager *LocalUsers()
{
    return GlobalClient ? GlobalClient->LocalUserManager() : nullptr;
}

TLocalUser *AccountOf(TZone *AZone)
{
    return AZone ? static_cast<TLocalUser *>(AZone->Data) : nullptr;
}

} // namespace

TfrmPopupForm_LocalUsers::TfrmPopupForm_LocalUsers(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    setAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);
    setAccessibleName(tr("登录过的用户"));
    resize(210, 219);
    zvItems = CreatePopupZoneView(this);
    zvItems->setAccessibleName(accessibleName());
    TZoneEvents &events = zvItems->Events();
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        zvItemsDrawZone(APainter, AZone, ARect);
    };
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int AHitTestIndex) {
        Guarded("zvItemsClickZone", [&] { zvItemsClickZone(AZone, AHitTestIndex); });
    };
    events.OnZoneHitTest = [this](QObject *, TZone *, const QRect &ARect, int AX, int AY,
                                  int &AHitTestIndex) {
        zvItemsZoneHitTest(ARect, AX, AY, AHitTestIndex);
    };
    LoadResources();
}

TfrmPopupForm_LocalUsers::~TfrmPopupForm_LocalUsers() = default;

void TfrmPopupForm_LocalUsers::LoadResources()
{
    TRySkinPopupForm::LoadResources();
    Guarded("FormCreate", [&] {
        FSelected = SkinManager ? SkinManager->GetStyleImageByName(
                        QStringLiteral("ControlStyle\\PopupMenu\\Selected.png"))
                                : QImage();
        const QString folder = QStringLiteral("LoginForm\\PopupForm_LocalUsers\\");
        FButtonHover = PackImage(folder + QStringLiteral("ButtonHover.png"));
        FButtonDown = PackImage(folder + QStringLiteral("ButtonDown.png"));
        FButtonDelete = PackImage(folder + QStringLiteral("ButtonDelete.png"));
    });
}

int TfrmPopupForm_LocalUsers::ClientHeightFor(int ACount)
{
    if (ACount >= 9)
        return 212;
    if (ACount <= 0)
        return 28;
    return ACount * RowHeight + 4;
}

QRect TfrmPopupForm_LocalUsers::DeleteButtonRect(const QRect &ARow)
{
    const int right = ARow.x() + ARow.width();
    return QRect(QPoint(right - 20, ARow.y() + 4), QPoint(right - 2 - 1, ARow.y() + 22 - 1));
}

int TfrmPopupForm_LocalUsers::AccountCount() const
{
    const TLocalUserManager *manager = LocalUsers();
    return manager ? manager->Count() : 0;
}

void TfrmPopupForm_LocalUsers::ResizeControls()
{
    const int count = AccountCount();
    resize(width(), ClientHeightFor(count));
    zvItems->setVisible(count > 0);
    zvItems->setGeometry(2, 2, std::max(width() - 4, 0), std::max(height() - 4, 0));
}

void TfrmPopupForm_LocalUsers::LoadData()
{
    Guarded("LoadData", [&] {
        ResizeControls();
        TLocalUserManager *manager = LocalUsers();
        zvItems->BeginUpdate();
        TZoneList *list = zvItems->LockZoneList();
        list->Clear();
        for (int i = 0; manager && i < manager->Count(); ++i) {
            TLocalUser *user = manager->LocalUsers(i);
            TZone *zone = list->Add();
            // The row's name is what assistive technology reads: the account, never more.
            zone->SetZoneName(DisplayText(user->GetShowTrueName()));
            zone->SetHeight(RowHeight);
            zone->Data = user;
        }
        zvItems->UnLockZoneList();
        zvItems->EndUpdate();
    });
}

void TfrmPopupForm_LocalUsers::DeleteLocalUserZone(TZone *AZone)
{
    TLocalUser *user = AccountOf(AZone);
    TLocalUserManager *manager = LocalUsers();
    if (!user || !manager)
        return;
    // The file forgets the account first: a row goes only with its account.
    const TFileWrite forgotten = manager->DeleteLocalUser(user->UserId());
    if (!forgotten) {
        RyMessageBox(forgotten.Explained(tr("帐号未能删除！")), mbtOK, mbiWarning);
        return;
    }
    setUpdatesEnabled(false);
    const auto restore = qScopeGuard([this] { setUpdatesEnabled(true); });
    zvItems->BeginUpdate();
    TZoneList *list = zvItems->LockZoneList();
    list->Remove(AZone);
    zvItems->UnLockZoneList();
    zvItems->EndUpdate();
    if (FSelectedLocalUser == user)
        FSelectedLocalUser = nullptr;
    ResizeControls();
}

void TfrmPopupForm_LocalUsers::zvItemsZoneHitTest(const QRect &ARect, int AX, int AY,
                                                  int &AHitTestIndex)
{
    if (DeleteButtonRect(ARect).contains(AX, AY))
        AHitTestIndex = DeleteButtonHit;
}

void TfrmPopupForm_LocalUsers::zvItemsClickZone(TZone *AZone, int AHitTestIndex)
{
    if (AHitTestIndex == DeleteButtonHit)
        DeleteLocalUserZone(AZone);
    else
        ChooseZone(AZone);
}

void TfrmPopupForm_LocalUsers::ChooseZone(TZone *AZone)
{
    FSelectedLocalUser = AccountOf(AZone);
    if (!FSelectedLocalUser)
        return;
    // The popup stays alive while the login window takes the account, then goes.
    hide();
    SetCanDestroy(false);
    if (FOnChange)
        Guarded("FOnChange", [&] { FOnChange(this); });
    SetCanDestroy(true);
    deleteLater();
}

void TfrmPopupForm_LocalUsers::zvItemsDrawZone(QPainter &APainter, TZone *AZone,
                                               const QRect &ARect)
{
    const TLocalUser *user = AccountOf(AZone);
    if (!user)
        return;
    if (AZone->Selected() || AZone->MouseDown() || AZone->MouseOver())
        // The style's highlight is drawn for 4-pixel corners, as the drop-down list uses it.
        TSkinHelper::DrawButton(APainter, FSelected, ARect, 4);

    const QFont font = TSkinHelper::MakeFont(UIFontName, 12, 0);
    const QRect text(ARect.x() + 4, ARect.y(), std::max(ARect.width() - 4 - 22, 0),
                     ARect.height());
    APainter.setFont(font);
    APainter.setPen(PopupSkin().Text);
    APainter.drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(DisplayText(user->GetShowTrueName()), Qt::ElideRight, text.width()));

    const QRect button = DeleteButtonRect(ARect);
    if (AZone->HitTestIndex == DeleteButtonHit && (AZone->MouseOver() || AZone->MouseDown())) {
        const QImage &plate = AZone->MouseDown() ? FButtonDown : FButtonHover;
        if (!plate.isNull())
            APainter.drawImage(button, plate);
    }
    if (!FButtonDelete.isNull())
        APainter.drawImage(QRect(button.topLeft() + QPoint(1, 1), QSize(16, 16)), FButtonDelete);
}

void TfrmPopupForm_LocalUsers::DrawCustomClient(QPainter &APainter, const QRect &AInner,
                                                const QRect &AWhole)
{
    TRySkinPopupForm::DrawCustomClient(APainter, AInner, AWhole);
    APainter.fillRect(AWhole, PopupSkin().ListSurface);
    if (AccountCount() > 0)
        return;
    APainter.setFont(zvItems->font());
    APainter.setPen(LightPalette().Disabled);
    const QRect text(4, 4, std::max(AWhole.width() - 8, 0), std::max(AWhole.height() - 8, 0));
    APainter.drawText(text, Qt::AlignLeft | Qt::AlignTop, tr("没有登录过的用户"));
}

bool TfrmPopupForm_LocalUsers::HandlesKey(const QKeyEvent &AEvent) const
{
    switch (AEvent.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

void TfrmPopupForm_LocalUsers::PopupKeyPress(QKeyEvent *AEvent)
{
    Guarded("PopupKeyPress", [&] {
        switch (AEvent->key()) {
        case Qt::Key_Up:
            zvItems->MoveSelection(-1);
            break;
        case Qt::Key_Down:
            zvItems->MoveSelection(1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ChooseZone(zvItems->GetSelected());
            break;
        // The keyboard's way to the delete button of the highlighted row.
        case Qt::Key_Delete:
            DeleteLocalUserZone(zvItems->GetSelected());
            break;
        case Qt::Key_Escape:
            FreePopupForm(this);
            break;
        default:
            break;
        }
    });
}

bool TfrmPopupForm_LocalUsers::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == zvItems && AEvent->type() == QEvent::MouseMove)
        FollowPointer(zvItems, static_cast<QMouseEvent *>(AEvent)->position().toPoint());
    return TRySkinPopupForm::eventFilter(AWatched, AEvent);
}
