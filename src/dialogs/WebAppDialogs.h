// What the web-application windows share: the list of a unit's open windows keyed by the
// application, the manager and the application's picture.
#pragma once

#include "UI/FontString.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"
#include "dialogs/DialogToolForm.h"
#include "dialogs/GroupTitlePanel.h"

#include <QImage>
#include <QList>
#include <QString>

#include <mutex>

class QWidget;
class TWebAppItem;
class TWebAppManager;

namespace WebAppDialogs {

// The session's manager, or null without a session.
TWebAppManager *Manager();
// The application the manager knows by that id, or null (read without the manager's lock:
// the list changes only on the UI thread, where the windows run).
TWebAppItem *FindApp(qint32 AAppId);
// The application's picture: its cached icon file from the icon folder when there is one,
// else the resource pack's large default picture.
QImage AppPicture(const TWebAppItem &AApp);
// The signed-in account's user name, empty without a session.
QString SignedInUserName();

} // namespace WebAppDialogs

// The open windows of one unit, one per application; owns nothing. Windows join in their
// constructor and leave in their destructor; finding and closing take the form-list lock.
template <typename TForm> class TWebAppFormList {
public:
    void Add(TForm *AForm) { FForms.append(AForm); }
    void Remove(TForm *AForm) { FForms.removeAll(AForm); }
    const QList<TForm *> &Forms() const { return FForms; }

    TForm *Find(qint32 AAppId) const
    {
        std::lock_guard lock(FormListLock());
        for (TForm *form : FForms) {
            if (form->AppId() == AAppId)
                return form;
        }
        return nullptr;
    }

    // The window of the application brought forward, or a new one loaded from the item the
    // manager knows; nothing when the manager does not know the id.
    void Open(qint32 AAppId, const TLogScope &ALog, const char *AMethod)
    {
        ALog.Guard(AMethod, [&] {
            std::lock_guard lock(FormListLock());
            if (TForm *form = Find(AAppId)) {
                TDialogToolForm::BringForward(form);
                return;
            }
            TWebAppItem *app = WebAppDialogs::FindApp(AAppId);
            if (!app)
                return;
            auto *form = new TForm();
            form->LoadFromItem(*app);
            TDialogToolForm::BringForward(form);
        });
    }

    // Frees every window; one that fails to go is logged and the others still go.
    void CloseAll(const TLogScope &ALog, const char *AMethod)
    {
        std::lock_guard lock(FormListLock());
        while (!FForms.isEmpty()) {
            TForm *form = FForms.takeFirst();
            ALog.Guard(AMethod, [&] {
                form->hide();
                delete form;
            });
        }
    }

private:
    QList<TForm *> FForms;
};
