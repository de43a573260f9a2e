// The small modal dialog through which a paged history jumps to a page: the caller hands it
// the page it shows and the number of pages, and reads the chosen page back after OK.
#pragma once

#include "UI/LayoutTable.h"
#include "UI/SkinForms.h"
#include "core/NumberText.h"

class TRyButton;
class TRyComboBox;
class TRyLabel;

class TfrmGotoPage : public TRyToolForm {
    Q_OBJECT

public:
    explicit TfrmGotoPage(QWidget *AOwner = nullptr);

    int CurPage() const { return FCurPage; }
    void SetCurPage(int AValue) { FCurPage = AValue; }
    int MaxPage() const { return FMaxPage; }
    void SetMaxPage(int AValue) { FMaxPage = AValue; }

    // The pages the box takes: 1 to AMaxPage, and 1 when there is no page at all.
    static TNumberRange PageRange(int AMaxPage);

    // Runs the dialog over AOwner; true with *APage set to the chosen page after OK.
    static bool Choose(QWidget *AOwner, int &APage, int AMaxPage);

    TRyLabel *lblTitle = nullptr;
    TRyComboBox *cbPage = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void FormShow();
    void btnOKClick();

    int FCurPage = 1;
    int FMaxPage = 1;
    bool FHasFirstShow = false;
    TLayoutTable *FLayout = nullptr;
};
