// The toasts at the lower right of the screen: a general notice whose page a script builds
// (sign-in information, system messages, saved notices), the same for a group or a room with
// its picture and name on top, and the note of the account signing in on another device.
// Each closes itself after its wait when asked to, or when the user closes it.
#pragma once

#include "UI/SkinForms.h"

#include <QString>
#include <QTimer>

#include <functional>

class TDialogWizard;
class TGroup;
class TRoom;
class TRyDcefWebBrowserBox;
class TRyImageBox;
class TRyLinkLabel;
class TRyPanel;

// A toast with an HTML box: the script given at opening runs in the box once its page is
// ready; with auto-close on, the toast closes after its wait plus one tick of its timer.
class THtmlHintForm : public TRyHintForm {
    Q_OBJECT

public:
    static constexpr int CloseTickInterval = 1000;

    THtmlHintForm(QWidget *AParent, const QSize &AClient, int ATopPanelHeight);

    void SetScript(const QString &AHtml, bool AAutoClose, int ACloseWait);
    // The page built again from another script, at once when it is showing.
    void ReplaceScript(const QString &AHtml);
    const QString &Html() const { return FHtml; }
    bool AutoClose() const { return FAutoClose; }
    int CloseWait() const { return FCloseWait; }
    // One tick of the close timer (the timer's handler).
    void tmCloseSelfTimer();

    TRyDcefWebBrowserBox *WebBrowserBox = nullptr;
    QTimer tmCloseSelf;

protected:
    void InitFormParams() override;
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void ChangeSkinTheme() override;
    void ChangeSkinColor() override;
    void ChangeSkinBackGround() override;
    // A link the page opens in the desktop's browser; answer true when handled here.
    virtual bool OutsideLink(const QUrl &AUrl);

    int FTopPanelHeight;
    int FTicks = 0;

private:
    QString FHtml;
    bool FAutoClose = false;
    int FCloseWait = 0;
};

class TfrmHint : public THtmlHintForm {
    Q_OBJECT

public:
    explicit TfrmHint(QWidget *AParent = nullptr);
    ~TfrmHint() override;

    // What the toast tells of, when a later notice of the same may update it (empty for
    // none), and how many notices of it the toast has told.
    const QString &Key() const { return FKey; }
    void SetKey(const QString &AKey) { FKey = AKey; }
    int Told() const { return FTold; }
    void SetTold(int ATold) { FTold = ATold; }

protected:
    bool OutsideLink(const QUrl &AUrl) override;

private:
    QString FKey;
    int FTold = 0;
};

// The group and room toasts differ only in their kind's picture and window.
class TfrmTeamHint : public THtmlHintForm {
    Q_OBJECT

public:
    TfrmTeamHint(bool ARoom, QWidget *AParent = nullptr);
    ~TfrmTeamHint() override;

    void SetTeam(qint32 AId, const QString &AName, bool ACanOpen);
    qint32 TeamId() const { return FTeamId; }
    bool IsRoom() const { return FRoom; }
    bool CanOpen() const { return FCanOpen; }
    // A click on the picture or the name: the team's chat, when the toast may open it.
    void OpenTeam();

    TRyPanel *pnlTop = nullptr;
    TRyImageBox *imgboxTeam = nullptr;
    TRyLinkLabel *lblTitle = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    bool FRoom;
    qint32 FTeamId = 0;
    QString FTeamName;
    bool FCanOpen = false;
};

class TfrmMobileHint : public THtmlHintForm {
    Q_OBJECT

public:
    explicit TfrmMobileHint(QWidget *AParent = nullptr);

protected:
    bool OutsideLink(const QUrl &AUrl) override;
};

// The script of a notice with the "OK" state picture, a title, the content (markup of the
// program's own) and the server time.
QString MakeHintFormHtml_State_OK(const QString &ATitle, const QString &AContent);
// The same with the warning picture, for what did not go as the user wanted.
QString MakeHintFormHtml_State_Warning(const QString &ATitle, const QString &AContent);
// A script that appends a div with the markup and style to the page's body.
QString AppendHintDivScript(const QString &AHtml, const QString &AStyle);

void OpenHintForm(const QString &ACaption, const QString &AHtml, bool AAutoClose, int ACloseWait);
// One toast per key, kept until the user closes it: while the toast of AKey is open, a
// further notice shows in it the script AHtml makes for the number of notices told in it,
// instead of a second toast opening.
void OpenKeyedHintForm(const QString &AKey, const QString &ACaption,
                       const std::function<QString(int)> &AHtml);
void CloseAllHintForms();
void OpenGroupHintForm(TGroup *AGroup, const QString &AText, bool ACanOpen, bool AAutoClose,
                       int ACloseWait);
void CloseAllGroupHintForms();
void OpenRoomHintForm(TRoom *ARoom, const QString &AText, bool ACanOpen, bool AAutoClose,
                      int ACloseWait);
void CloseAllRoomHintForms();
void OpenMobileHintForm(const QString &ACaption, const QString &AHtml, bool AAutoClose,
                        int ACloseWait);
// Frees the device notes, hidden or shown (at the program's end).
void FreeAllMobileHintForms();
// The open toasts of each kind, oldest first.
QList<TfrmHint *> HintForms();
QList<TfrmTeamHint *> TeamHintForms(bool ARooms);
QList<TfrmMobileHint *> MobileHintForms();

// Makes the routines above the wizard's.
void RegisterHintForms(TDialogWizard &AWizard);
