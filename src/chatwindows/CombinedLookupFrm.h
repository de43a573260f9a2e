// The popup under the combined chat window's search box: as the user types it lists the
// department users and contacts, groups and rooms the text finds, in three sections; the
// arrow keys move through them (wrapping), Enter or a click picks one, and the owner is told
// through OnSelectItem. It frees itself when it closes.
#pragma once

#include "UI/PopupForms.h"
#include "directory/DirectoryLookup.h"

#include <QImage>
#include <QString>

#include <functional>

class TRyZoneView;
class TZone;
class TZVS_LookupResults;

// The owner's handler of a choice: the result's tag and its object.
using TLookupResultSelectItemEvent = std::function<void(QObject *ASender, int ATag, void *AItem)>;

class TfrmPageControlForm_LookupResult : public TRySkinPopupForm {
    Q_OBJECT

public:
    // Tags of the results.
    enum { ltDepartUser = 1, ltContact = 2, ltGroup = 3, ltRoom = 4 };
    static constexpr int HeaderHeight = 22;
    static constexpr int ResultHeight = 30;
    // The client height with nothing to list.
    static constexpr int EmptyHeight = 26;

    explicit TfrmPageControlForm_LookupResult(QWidget *AOwner = nullptr);
    ~TfrmPageControlForm_LookupResult() override;

    void SetInputText(const QString &AText);
    const QString &InputText() const { return FInputText; }
    void DoLookup();
    const TDirectoryLookupResult &Result() const { return FResult; }
    // The height the popup takes while it lists something (the owner's list height).
    void SetListHeight(int AValue) { FListHeight = AValue; }

    // Up and Down move through the results and wrap; Enter picks the selected one or the
    // first. True when the key was one of them (it is then swallowed).
    bool OnTextKeyDown(int AKey, Qt::KeyboardModifiers AShift);
    void SetOnSelectItem(TLookupResultSelectItemEvent AEvent)
    {
        FOnSelectItem = std::move(AEvent);
    }

    // Every result zone, section by section; the selected one or -1.
    QList<TZone *> ResultZones() const;
    int SelectedIndex() const;
    // Picks a result zone (a header picks nothing).
    void Choose(TZone *AZone);

    TRyZoneView *zvItems = nullptr;

    bool HandlesKey(const QKeyEvent &AEvent) const override;
    void PopupKeyPress(QKeyEvent *AEvent) override;

protected:
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    QString FInputText;
    TDirectoryLookupResult FResult;
    TLookupResultSelectItemEvent FOnSelectItem;
    TZVS_LookupResults *FSource = nullptr;
    int FListHeight = 241;
};
