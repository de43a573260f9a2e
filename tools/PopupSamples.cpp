#include "PopupSamples.h"

#include "UI/DefaultMenuPopup.h"
#include "UI/PopupForms.h"
#include "UI/PopupList.h"
#include "UI/PopupMenu.h"
#include "UI/ZoneView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {

// An action icon of the installed Breeze set, in its light or dark variant.
QIcon BreezeIcon(const char *AName, bool ADark)
{
    const QString path = QStringLiteral("/usr/share/icons/%1/actions/16/%2.svg")
                             .arg(ADark ? QStringLiteral("breeze-dark") : QStringLiteral("breeze"),
                                  QLatin1String(AName));
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

void Key(TRyBasePopupForm *APopup, int AKey)
{
    QKeyEvent key(QEvent::KeyPress, AKey, Qt::NoModifier);
    APopup->PopupKeyPress(&key);
}

} // namespace

QImage GrabVisiblePopups(const QColor &ABackdrop, QWidget *AHost)
{
    QRect area = AHost ? AHost->geometry() : QRect();
    QList<QWidget *> popups;
    for (TRyBasePopupForm *popup : PopupFormManager()->PopupForms())
        if (popup->isVisible()) {
            popups.append(popup);
            area |= popup->geometry();
        }
    area.adjust(-12, -12, 12, 12);
    const qreal ratio = qApp->devicePixelRatio();
    QImage picture((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(ABackdrop);
    QPainter painter(&picture);
    if (AHost)
        painter.drawPixmap(AHost->geometry().topLeft() - area.topLeft(), AHost->grab());
    for (QWidget *popup : popups) {
        popup->repaint();
        painter.drawPixmap(popup->geometry().topLeft() - area.topLeft(), popup->grab());
    }
    return picture;
}

void FillSampleMenu(TRyPopupMenu *AMenu, bool ADark)
{
    QMenu *items = AMenu->Items();
    items->addAction(BreezeIcon("mail-message-new", ADark), QStringLiteral("发送即时消息(&M)"));
    items->addAction(BreezeIcon("document-send", ADark), QStringLiteral("发送文件(&F)"));
    items->addSeparator();
    QMenu *status = items->addMenu(QStringLiteral("在线状态(&S)"));
    auto *group = new QActionGroup(status);
    for (const char *name : {"在线", "离开", "忙碌", "请勿打扰", "隐身"}) {
        QAction *action = status->addAction(QString::fromUtf8(name));
        action->setCheckable(true);
        action->setChecked(group->actions().isEmpty());
        group->addAction(action);
    }
    QAction *online = items->addAction(QStringLiteral("只显示在线联系人"));
    online->setCheckable(true);
    online->setChecked(true);
    QAction *profile =
        items->addAction(BreezeIcon("view-list-details", ADark), QStringLiteral("查看资料(&P)"));
    profile->setEnabled(false);
    items->addSeparator();
    items->addAction(QStringLiteral("把张晓明移到市场部与华东区销售团队的联系人分组"));
    items->addAction(BreezeIcon("edit-delete", ADark), QStringLiteral("删除联系人(&D)"));
}

void KeepSampleMenuOffScreen(TRyPopupMenu *AMenu)
{
    const auto make = [](QWidget *AOwner) -> TRyPopupMenuForm * {
        auto *form = new TfrmPopupForm_DefaultMenu(AOwner);
        form->setAttribute(Qt::WA_DontShowOnScreen);
        return form;
    };
    AMenu->SetPopupMenuFormClass(make);
    AMenu->SetSubPopupMenuFormClass(make);
}

QImage GrabOpenSampleMenu(TRyPopupMenu *AMenu, const QPoint &AAt, bool AOpenChild,
                          const QColor &ABackdrop)
{
    AMenu->Popup(AAt);
    TRyPopupMenuForm *form = AMenu->PopupForm();
    if (!form)
        return QImage();
    if (AOpenChild) {
        // Down to the statuses (the separator is passed over) and into their child menu.
        for (int i = 0; i < 3; ++i)
            Key(form, Qt::Key_Down);
        Key(form, Qt::Key_Right);
    }
    const QImage picture = GrabVisiblePopups(ABackdrop);
    FreePopupForm(form);
    return picture;
}

QImage GrabSampleList(bool AHover, const QColor &ABackdrop)
{
    QWidget box;
    box.resize(200, 24);
    auto *list = new TfrmPopupList;
    list->setAttribute(Qt::WA_DontShowOnScreen);
    QStringList items;
    for (const char *name :
         {"总经理办公室", "人力资源部", "财务部", "市场部", "华东区销售部", "华南区销售部",
          "研发中心", "产品设计部", "客户服务部", "行政部", "法务部", "采购部"})
        items << QString::fromUtf8(name);
    list->SetCombobox(&box, items, 8, 4);
    list->DropDown(QRect(QPoint(40, 40), box.size()));
    if (AHover) {
        const QPointF at(60, 2 * TfrmPopupList::ItemHeight + 11);
        QMouseEvent move(QEvent::MouseMove, at, list->ZoneView()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->ZoneView(), &move);
    }
    const QImage picture = GrabVisiblePopups(ABackdrop);
    FreePopupForm(list);
    return picture;
}
