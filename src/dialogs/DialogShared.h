// What the dialogs share: the open-forms lists keyed by an id, bringing a window to the
// front, the contact-group choice that leaves the fixed groups out, the default faces, the
// time-outs of the dialogs that wait for the server, and their log scope.
#pragma once

#include "UI/SkinForms.h"
#include "core/ExceptionLogger.h"
#include "core/Types.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class TBindingEvent;
class TOtherUser;
class TLayoutTable;
class TRyComboBox;
class TRyImageBox;
class TRyLabel;
class TRyPageControl;
class TRyPanel;
class TRyTabSheet;
class TRyZoneView;

// A dialog: a tool window whose controls stand on a panel kept over the area inside border
// and title, so that their layout tables read in client coordinates. Escape closes it as its
// close box does.
class TDialogForm : public TRyToolForm {
    Q_OBJECT

public:
    explicit TDialogForm(QWidget *AParent = nullptr);

    TRyPanel *ClientPanel() const { return pnlClient; }
    // A layout table of the dialog; the first show places its rows again.
    TLayoutTable *NewLayout();
    // Sizes the window for a client area of that size and centres it on the screen.
    void SetClientSize(int AWidth, int AHeight);
    // The management dialogs' frame: system menu and minimise button, always on top.
    void SetToolDialogStyle();

    // The layout tables name it as the parent of the dialog's controls.
    TRyPanel *pnlClient = nullptr;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    // The first show places the layout tables' rows again: only then do the panels and pages
    // have the sizes their rows are worked out from.
    void showEvent(QShowEvent *AEvent) override;

private:
    void PlaceClientPanel();

    bool FAligned = false;
    QList<TLayoutTable *> FLayouts;
};

// A page control without tabs holding ACount pages, the first one shown.
QList<TRyTabSheet *> MakeWizardPages(TRyPageControl *APages, int ACount);

// A dialog unit's log lines go under the windows' module.
inline TLogScope DialogLog(const char *AUnit, const char *AClass)
{
    return TLogScope(LogException, "Main.bpl", AUnit, AClass);
}

// Restores a minimised window, shows it, repaints it and brings it to the front.
void ShowAndRaise(QWidget *AForm);
// Moves the window to the middle of its screen's available area.
void CentreOnScreen(QWidget *AForm);

// The contact groups a user may put a contact in, in the contact manager's order: every
// group but the strangers, the blacklist and the own devices. The combo gets their names,
// AIds their ids in decimal; the first is selected when there is one.
void FillContactGroupChoice(TRyComboBox *ACombo, QStringList &AIds);

// The extra-large default face of a sex (women's for usWomen, men's otherwise).
QImage DefaultSuperFace(TUserSex ASex, bool AGray = false);

// The user's card of the contact dialogs: the default face of his sex (never his own picture),
// "用户:" with the user name and "昵称:" with the nickname; the id label is hidden.
void ShowUserCard(TRyImageBox *AFace, TRyLabel *AUserId, TRyLabel *AUserName, TRyLabel *ANickName,
                  const TOtherUser &AUser);

// Fills the card whenever the server's answer about the user arrives, for as long as the
// returned subscription lives, and asks the server for the user's data.
std::unique_ptr<TBindingEvent> FollowUserCard(qint32 AUserId, TRyImageBox *AFace,
                                              TRyLabel *AIdLabel, TRyLabel *ANameLabel,
                                              TRyLabel *ANickLabel);
// The signed-in user's display name, then the text (the join windows' caption).
QString OwnCaption(const QString &AText);

// The navigation list of the profile windows: one item a page (its tag the page's index),
// the active page's item filled in the theme colour, its icon and its text.
struct TPageNavItem {
    int Tag = 0;
    QString Text;
    QImage Icon;
};
void SetupPageNavigation(TRyZoneView *AView, const QList<TPageNavItem> &AItems,
                         std::function<int()> AActivePage, std::function<void(int)> AShowPage);

// The private folder of the signed-in user's pictures in progress (camera snapshots, crops
// waiting for their upload), created when missing; empty when no one is signed in.
QString PicturesInProgressFolder();

// The signed-in user's id, 0 when none.
qint32 SignedInUserId();

// How long a dialog waits for the server: a tick every Interval, giving up after Ticks.
// Tests shorten the interval; the count is the dialogs' own.
struct TServerWait {
    std::chrono::milliseconds Interval{1000};
    int Ticks = 30;
};
TServerWait &DialogServerWait();

// The open windows of a unit, one per id; windows leave the list as they are destroyed.
template <typename Form> class TFormList {
public:
    Form *Find(qint64 AId) const
    {
        for (const QPointer<Form> &form : FForms) {
            if (form && form->FormKey() == AId)
                return form;
        }
        return nullptr;
    }
    void Add(Form *AForm) { FForms.append(AForm); }
    void Remove(Form *AForm) { FForms.removeAll(AForm); }
    int Count() const { return int(FForms.size()); }
    // Frees every window, first to last; a failure to free one is logged and the rest go.
    void CloseAll(const TLogScope &ALog)
    {
        const QList<QPointer<Form>> forms = FForms;
        FForms.clear();
        for (const QPointer<Form> &form : forms)
            ALog.Guard("CloseAll", [&] { delete form.data(); });
    }

private:
    QList<QPointer<Form>> FForms;
};
