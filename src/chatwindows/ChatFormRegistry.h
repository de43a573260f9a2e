// The list of open windows of one conversation kind (one-to-one, group, room): a plain list
// that owns nothing, which a window joins in its constructor and leaves in its destructor.
// Finding and closing take the process-wide form-list lock, which the same thread may take
// again (an open routine calls routines of other units that take it too).
#pragma once

#include "UI/SkinManager.h"

#include <QList>
#include <QPointer>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <mutex>

template <typename TForm> class TFormRegistry {
public:
    // Constructor and destructor of a window, always on the UI thread.
    void Add(TForm *AForm) { FForms.append(AForm); }
    void Remove(TForm *AForm) { FForms.removeAll(AForm); }

    const QList<TForm *> &Forms() const { return FForms; }

    // The first window bound to that id, or null.
    TForm *Find(qint32 AId) const
    {
        std::lock_guard lock(FormListLock());
        for (TForm *form : FForms) {
            if (form->BoundId() == AId)
                return form;
        }
        return nullptr;
    }

    // Frees every window; a window whose end fails is reported and the others still go. The
    // list is empty afterwards whatever happened.
    void CloseAll(const std::function<void(const char *)> &AOnFailure)
    {
        std::lock_guard lock(FormListLock());
        while (!FForms.isEmpty()) {
            TForm *form = FForms.takeFirst();
            try {
                delete form;
            } catch (const std::exception &error) {
                AOnFailure(error.what());
            } catch (...) {
                AOnFailure("unknown error");
            }
        }
    }

private:
    QList<TForm *> FForms;
};
