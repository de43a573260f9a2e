#include "chatwindows/CombinedLookupFrm.h"

#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "listviews/ZVS_Base.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {

const TLogScope kLog("PageControlForm_LookupResultFrm", "TfrmPageControlForm_LookupResult");

QString Text(const char *AText)
{
    return QCoreApplication::translate("TfrmPageControlForm_LookupResult", AText);
}

QImage ResourceImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QLatin1String(AName)) : QImage();
}

} // namespace

// The result list's zones: section headers and the results below them.
class TZVS_LookupResults : public TZVS_Base {
public:
    explicit TZVS_LookupResults(TfrmPageControlForm_LookupResult *AForm)
        : TZVS_Base(AForm), FForm(AForm)
    {
        SetLogNames("PageControlForm_LookupResultFrm", "TZVS_LookupResults");
        FSmallGroupImage = ResourceImage("GroupImages\\group_small.png");
        FSmallRoomImage = ResourceImage("RoomImages\\room_small.png");
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        if (AZone->Level() == 0) {
            // A header: its name only, on the list's own surface.
            const TListPalette palette = PaletteFor(APainter, ARect);
            DrawRowText(APainter, AZone->ZoneName(), 12, palette.Text,
                        QRect(ARect.x() + 4, ARect.y() + 2, ARect.width() - 6, 20));
            return;
        }
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            const int k = FrameCornerSize();
            DrawFrame(APainter, QRect(ARect.x() + 4, ARect.y() + 2, 2 * k + 20, 2 * k + 20), false,
                      AZone->Selected(), APalette);
            const QRect picture(ARect.x() + k + 4, ARect.y() + k + 2, 20, 20);
            QString text, second, path;
            if (AZone->Tag == TfrmPageControlForm_LookupResult::ltDepartUser
                || AZone->Tag == TfrmPageControlForm_LookupResult::ltContact) {
                auto *user = static_cast<TOtherUser *>(AZone->Data);
                DrawFace(APainter, user, picture, false, AZone->Selected());
                text = user->ActualName() + u'(' + user->UserName() + u')';
                second = user->Signature();
                if (GlobalClient)
                    path = ShowDepartPath(GlobalClient->GetLongDepartName(user->UserName()));
            } else if (AZone->Tag == TfrmPageControlForm_LookupResult::ltGroup) {
                const auto *group = static_cast<TGroup *>(AZone->Data);
                APainter.drawImage(picture, FSmallGroupImage);
                text = group->GroupName();
                second = group->Introduction();
            } else {
                const auto *room = static_cast<TRoom *>(AZone->Data);
                APainter.drawImage(picture, FSmallRoomImage);
                text = room->RoomName();
                second = room->Introduction();
            }
            const int left = ARect.x() + 32;
            const int right = ARect.x() + ARect.width() - 2;
            // A user's department path takes a second line; the others are centred.
            const int top = path.isEmpty() ? ARect.y() + (ARect.height() - 18) / 2 : ARect.y();
            const int textWidth = std::min(TextWidth(text, 12), right - left);
            DrawRowText(APainter, text, 12, APalette.Text, QRect(left, top, right - left, 18));
            if (!second.isEmpty() && left + textWidth + 4 < right)
                DrawRowText(APainter, second, 12, APalette.Muted,
                            QRect(left + textWidth + 4, top, right - left - textWidth - 4, 18));
            if (!path.isEmpty())
                DrawRowText(APainter, path, 11, APalette.Muted,
                            QRect(left, ARect.y() + 15, right - left, 15));
        });
    }

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override
    {
        TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
        if (AZone->Level() == 1)
            FForm->Choose(AZone);
    }

    // Rebuilds the sections from a result.
    void Fill(const TDirectoryLookupResult &AResult)
    {
        using L = TfrmPageControlForm_LookupResult;
        ChangeZones([&](TZoneList &AZones) {
            AZones.Clear();
            const auto section = [&](const QString &ACaption, qsizetype ACount) {
                TZone *header = AZones.Add();
                header->SetZoneName(ACaption + QString::number(ACount) + u')');
                header->SetHeight(L::HeaderHeight);
                header->SetExpanded(true);
                return header;
            };
            const auto result = [&](TZone *AHeader, void *AItem, int ATag) {
                TZone *zone = AHeader->ChildZones().Add();
                zone->SetHeight(L::ResultHeight);
                zone->Data = AItem;
                zone->Tag = ATag;
            };
            if (!AResult.DepartUsers.empty() || !AResult.Contacts.empty()) {
                TZone *header = section(Text("联系人("), qsizetype(AResult.DepartUsers.size()
                                                                   + AResult.Contacts.size()));
                for (const auto &user : AResult.DepartUsers)
                    result(header, static_cast<TOtherUser *>(user.get()), L::ltDepartUser);
                for (const auto &contact : AResult.Contacts)
                    result(header, static_cast<TOtherUser *>(contact.get()), L::ltContact);
            }
            if (!AResult.Groups.empty()) {
                TZone *header = section(Text("群组("), qsizetype(AResult.Groups.size()));
                for (const auto &group : AResult.Groups)
                    result(header, group.get(), L::ltGroup);
            }
            if (!AResult.Rooms.empty()) {
                TZone *header = section(Text("讨论组("), qsizetype(AResult.Rooms.size()));
                for (const auto &room : AResult.Rooms)
                    result(header, room.get(), L::ltRoom);
            }
        });
    }

private:
    TfrmPageControlForm_LookupResult *FForm;
    QImage FSmallGroupImage, FSmallRoomImage;
};

TfrmPageControlForm_LookupResult::TfrmPageControlForm_LookupResult(QWidget *AOwner)
    : TRySkinPopupForm(AOwner)
{
    resize(221, 245);
    zvItems = new TRyZoneView(this);
    zvItems->setGeometry(1, 2, width() - 4, height() - 4);
    zvItems->setAccessibleName(Text("查找结果"));
    // The keyboard stays in the search box: the popup is worked through its keys.
    zvItems->setFocusPolicy(Qt::NoFocus);
    FSource = new TZVS_LookupResults(this);
    FSource->SetZoneView(zvItems);
    zvItems->hide();
}

TfrmPageControlForm_LookupResult::~TfrmPageControlForm_LookupResult() = default;

void TfrmPageControlForm_LookupResult::resizeEvent(QResizeEvent *AEvent)
{
    TRySkinPopupForm::resizeEvent(AEvent);
    if (zvItems)
        zvItems->setGeometry(1, 2, width() - 4, height() - 4);
}

void TfrmPageControlForm_LookupResult::SetInputText(const QString &AText)
{
    FInputText = AText;
    DoLookup();
}

void TfrmPageControlForm_LookupResult::DoLookup()
{
    kLog.Guard("DoLookup", [&] {
        // The zones point into the result: they go first.
        FSource->Fill(TDirectoryLookupResult());
        FResult = LookupDirectory(FInputText, TDirectoryLookupSources::Of(GlobalClient));
        FSource->Fill(FResult);
        const bool empty = FResult.IsEmpty();
        zvItems->setVisible(!empty);
        resize(width(), empty ? EmptyHeight : FListHeight);
        update();
    });
}

QList<TZone *> TfrmPageControlForm_LookupResult::ResultZones() const
{
    QList<TZone *> zones;
    std::lock_guard lock(zvItems->Lock());
    const TZoneList &headers = zvItems->ActivePage()->Zones();
    for (int i = 0; i < headers.Count(); ++i) {
        const TZoneList &children = headers.Items(i)->ChildZones();
        for (int j = 0; j < children.Count(); ++j)
            zones << children.Items(j);
    }
    return zones;
}

int TfrmPageControlForm_LookupResult::SelectedIndex() const
{
    const QList<TZone *> zones = ResultZones();
    for (int i = 0; i < zones.size(); ++i) {
        if (zones[i]->Selected())
            return i;
    }
    return -1;
}

bool TfrmPageControlForm_LookupResult::OnTextKeyDown(int AKey, Qt::KeyboardModifiers)
{
    if (AKey == Qt::Key_Up || AKey == Qt::Key_Down) {
        const QList<TZone *> zones = ResultZones();
        if (zones.isEmpty())
            return true;
        const int index = SelectedIndex();
        int next = index + (AKey == Qt::Key_Up ? -1 : 1);
        if (next < 0)
            next = int(zones.size()) - 1;
        else if (next >= zones.size())
            next = 0;
        zvItems->BeginUpdate();
        if (index >= 0)
            zones[index]->SetSelected(false);
        zones[next]->SetSelected(true);
        zvItems->EndUpdate();
        zvItems->RedrawView();
        return true;
    }
    if (AKey == Qt::Key_Return || AKey == Qt::Key_Enter) {
        const QList<TZone *> zones = ResultZones();
        const int index = SelectedIndex();
        if (!zones.isEmpty())
            Choose(zones[std::max(index, 0)]);
        return true;
    }
    return false;
}

bool TfrmPageControlForm_LookupResult::HandlesKey(const QKeyEvent &AEvent) const
{
    const int key = AEvent.key();
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return
           || key == Qt::Key_Enter;
}

void TfrmPageControlForm_LookupResult::PopupKeyPress(QKeyEvent *AEvent)
{
    if (OnTextKeyDown(AEvent->key(), AEvent->modifiers()))
        AEvent->accept();
}

void TfrmPageControlForm_LookupResult::Choose(TZone *AZone)
{
    if (!AZone || AZone->Level() != 1)
        return;
    const int tag = AZone->Tag;
    void *item = AZone->Data;
    PopupFormManager()->HidePopupForms();
    SetCanDestroy(false);
    try {
        if (FOnSelectItem)
            FOnSelectItem(this, tag, item);
    } catch (const std::exception &error) {
        kLog.LogText(QString::fromUtf8(error.what()), "Choose");
    }
    SetCanDestroy(true);
    PopupFormManager()->PostClosePopupForms();
}

void TfrmPageControlForm_LookupResult::DrawCustomClient(QPainter &APainter, const QRect &AInner,
                                                        const QRect &AWhole)
{
    TRySkinPopupForm::DrawCustomClient(APainter, AInner, AWhole);
    QString hint;
    if (FInputText.isEmpty())
        hint = Text("请输入关键字");
    else if (FResult.IsEmpty())
        hint = Text("没有找到相关项");
    if (hint.isEmpty())
        return;
    QFont font = zvItems->font();
    APainter.setFont(font);
    APainter.setPen(CurrentPalette().TextSecondary);
    APainter.drawText(QRect(4, 4, AWhole.width() - 8, AWhole.height() - 8),
                      Qt::AlignLeft | Qt::AlignTop, hint);
}
