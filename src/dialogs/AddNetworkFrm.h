// The entry dialog of a server connection: its name, the server's address and port. The
// caller sets the caption, fills it for an edit, shows it modally and reads the values back
// after OK.
#pragma once

#include "dialogs/DialogToolForm.h"

class TRyButton;
class TRyEdit;
class TRyLabel;

class TfrmAddNetwork : public TDialogToolForm {
    Q_OBJECT

public:
    explicit TfrmAddNetwork(QWidget *AParent = nullptr);

    // The texts trimmed; the port as a number, the default server port when the text is
    // empty or no number.
    QString GetNetworkName() const;
    QString GetAddress() const;
    qint32 GetPort() const;
    void SetNetworkName(const QString &AValue);
    void SetAddress(const QString &AValue);
    void SetPort(qint32 AValue);

    TRyLabel *lblNetworkName = nullptr;
    TRyEdit *edtNetworkName = nullptr;
    TRyLabel *lblAddress = nullptr;
    TRyEdit *edtAddress = nullptr;
    TRyLabel *lblPort = nullptr;
    TRyEdit *edtPort = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void btnOKClick();

    TLayoutTable *FLayout = nullptr;
};
