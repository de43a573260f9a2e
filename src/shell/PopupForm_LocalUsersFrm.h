// The drop-down of the accounts remembered on this computer, under the login window's account
// box: a click on a row hands the account over, a click on its delete button forgets it.
#pragma once

#include "UI/PopupForms.h"

#include <QImage>

#include <functional>

class TLocalUser;
class TRyZoneView;
class TZone;

class TfrmPopupForm_LocalUsers : public TRySkinPopupForm {
    Q_OBJECT

public:
    static constexpr int RowHeight = 26;
    // Hit-test index of a row's delete button.
    static constexpr int DeleteButtonHit = 0;

    explicit TfrmPopupForm_LocalUsers(QWidget *AOwner = nullptr);
    ~TfrmPopupForm_LocalUsers() override;

    // The client height for ACount remembered accounts.
    static int ClientHeightFor(int ACount);
    // The delete button of a row's rectangle.
    static QRect DeleteButtonRect(const QRect &ARow);

    TRyZoneView *zvItems = nullptr;
    TLocalUser *SelectedLocalUser() const { return FSelectedLocalUser; }
    void SetOnChange(std::function<void(QObject *ASender)> AEvent) { FOnChange = AEvent; }

    // Sizes the popup and lists the remembered accounts in the manager's order.
    void LoadData();
    void ResizeControls();
    // Forgets the row's account (LocalUsers.xml is saved) and shrinks the popup.
    void DeleteLocalUserZone(TZone *AZone);

    bool HandlesKey(const QKeyEvent &AEvent) const override;
    void PopupKeyPress(QKeyEvent *AEvent) override;

protected:
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    void LoadResources() override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void zvItemsDrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect);
    void zvItemsClickZone(TZone *AZone, int AHitTestIndex);
    void zvItemsZoneHitTest(const QRect &ARect, int AX, int AY, int &AHitTestIndex);
    void ChooseZone(TZone *AZone);
    int AccountCount() const;

    QImage FSelected;
    QImage FButtonHover;
    QImage FButtonDown;
    QImage FButtonDelete;
    TLocalUser *FSelectedLocalUser = nullptr;
    std::function<void(QObject *ASender)> FOnChange;
};
