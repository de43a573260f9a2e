// The custom emotion manager ("自定义表情管理"): the user's groups on the left, the pictures of
// the chosen group on the right; groups and pictures are added and removed in memory, and
// "确定" writes the list and copies the new pictures into the user's folder. Modal, opened by
// the emotion picker.
#pragma once

#include "UI/SkinForms.h"
#include "chatwindows/CustomEmotions.h"

#include <functional>

class TRyButton;
class TRyLabel;
class TRyLinkLabel;
class TRySpeedButton;
class TRyZoneView;
class TZone;

class TfrmEmotionMng : public TRyToolForm {
    Q_OBJECT

public:
    // The open dialog of "添加图片"; tests answer it (no files: cancelled).
    using TChoosePictures = std::function<QStringList(QWidget *AParent)>;
    static TChoosePictures &ChoosePictures();

    explicit TfrmEmotionMng(QWidget *AParent = nullptr);
    ~TfrmEmotionMng() override;

    void LoadData();
    // Writes the list and copies the new pictures; false when the list could not be written
    // (the pictures copied by this save are removed again).
    bool SaveData();
    void btnAddGroupClick();
    void btnRemoveGroupClick();
    void btnAddImageClick();
    void btnRemoveImageClick();
    void btnOKClick();
    void SelectAllImages(bool ASelected);

    const TEmotionGroupList &Groups() const { return FEmotionGroupList; }
    TEmotionGroup *SelectedGroup();
    bool DataChanged() const { return FDataChanged; }

    TRyLabel *lblGroups = nullptr;
    TRyZoneView *zvGroups = nullptr;
    TRySpeedButton *btnAddGroup = nullptr;
    TRySpeedButton *btnRemoveGroup = nullptr;
    TRyLabel *lblImages = nullptr;
    TRyZoneView *zvImages = nullptr;
    TRyLinkLabel *lblSelAll = nullptr;
    TRyLinkLabel *lblSelNone = nullptr;
    TRySpeedButton *btnAddImage = nullptr;
    TRySpeedButton *btnRemoveImage = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    // Escape cancels, as "取消" does.
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void LoadEmotionImages(TEmotionGroup *AGroup);
    void UpdateRemoveImage();
    void DrawListBackground(QPainter &APainter, const QRect &ARect);
    void DrawSelection(QPainter &APainter, TZone *AZone, const QRect &ARect);

    TEmotionGroupList FEmotionGroupList;
    bool FDataChanged = false;
    QImage FEmotionBitmap;
};
