// The about box: the product's picture, name and version, and the libraries the program is
// built on with their licences. A click on the picture or Escape closes it.
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class TDialogWizard;

class TfrmAbout : public QWidget {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *AParent = nullptr);
    ~TfrmAbout() override;

    QLabel *imgAbout = nullptr;
    QLabel *lblVersion = nullptr;
    QPlainTextEdit *mmLicences = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;

private:
    // The window's surface and text in the current look.
    void ShowLookColours();
};

// "Version: " and the program's four version numbers.
QString AboutVersionText();
// The libraries the program is built on, one "name — licence" a line.
QString AboutLicenceText();

extern TfrmAbout *frmAbout;
void OpenAboutForm();
void CloseAboutForm();
void RegisterAboutForm(TDialogWizard &AWizard);
