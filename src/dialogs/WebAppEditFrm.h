// What the add and modify dialogs of the user's own web applications share: their controls
// and layout, the values the controls hold, the checks before sending, and the icon chosen
// from a file.
#pragma once

#include "core/NumberText.h"
#include "dialogs/WebAppDialogs.h"

#include <functional>

class TLayoutTable;
class TRyButton;
class TRyCheckBox;
class TRyComboBox;
class TRyEdit;
class TRyImageBox;
class TRyLabel;
class TRyMemo;
class TRyRadioButton;

// The values of the dialog's controls, as they are sent: texts trimmed, numbers decimal (0
// for an empty field), indices of the combos.
struct TWebAppValues {
    // The browser window's size in pixels; 0 leaves the size free. The server keeps no more.
    static constexpr TNumberRange WebBrowserSizeRange{0, 10000};

    QString AppName, Category, Introduction, AppUrl, PostData;
    qint16 Method = 0, Popup = 0, ClientWebBrowser = 0, ShortCut = 0;
    qint32 WebBrowserWidth = 0, WebBrowserHeight = 0;
    bool operator==(const TWebAppValues &) const = default;
};

class TfrmWebAppEdit : public TDialogToolForm {
    Q_OBJECT

public:
    explicit TfrmWebAppEdit(QWidget *AParent = nullptr);

    // The full path of the chosen icon file, empty until one is chosen.
    const QString &AppImageFileName() const { return FAppImageFileName; }
    TWebAppValues Values() const;
    void SetValues(const TWebAppValues &AValues);
    // Chooses the icon file; the dialogs replace it in tests.
    static std::function<QString(QWidget *AParent)> ChooseIconFile;

    TRyLabel *lblAppName = nullptr;
    TRyEdit *edtAppName = nullptr;
    TRyLabel *lblCategory = nullptr;
    TRyEdit *edtCategory = nullptr;
    TRyLabel *lblIntroduction = nullptr;
    TRyMemo *mmIntroduction = nullptr;
    TRyLabel *lblAppUrl = nullptr;
    TRyMemo *mmAppUrl = nullptr;
    TRyLabel *lblMethod = nullptr;
    TRyRadioButton *rbGet = nullptr;
    TRyRadioButton *rbPost = nullptr;
    TRyLabel *lblPostData = nullptr;
    TRyMemo *mmPostData = nullptr;
    TRyLabel *lblClientWebBrowser = nullptr;
    TRyComboBox *cbClientWebBrowser = nullptr;
    TRyLabel *lblWebBrowserWidth = nullptr;
    TRyEdit *edtWebBrowserWidth = nullptr;
    TRyLabel *lblWebBrowserHeight = nullptr;
    TRyEdit *edtWebBrowserHeight = nullptr;
    TRyLabel *lblShortCut = nullptr;
    TRyComboBox *cbShortCut = nullptr;
    TRyCheckBox *chkPopup = nullptr;
    TRyImageBox *imgboxAppImage = nullptr;
    TRyButton *btnLoadAppImage = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    // False, with the message shown and the offending control focused, when a required
    // text is empty.
    bool Validate();
    // Asks for an icon file; true when one was chosen (it is then shown).
    bool ChooseIcon();
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

    virtual void btnOKClick() = 0;
    virtual void btnLoadAppImageClick() = 0;
    // A click on the picture.
    virtual void imgboxAppImageClick() {}

    QString FAppImageFileName;

private:
    TLayoutTable *FLayout = nullptr;
};
