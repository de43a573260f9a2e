// A test window for the conversation view: it serves the link actions it is given (all by
// default) and records what fired, in order.
#pragma once

#include "chatview/ChatBox.h"
#include "chatview/ChatLinks.h"

#include <QList>

struct TLinkRecorder {
    struct TFired {
        TChatLinkAction Action;
        TChatLinkArguments Arguments;
    };
    QList<TFired> Fired;

    explicit TLinkRecorder(TRyDcefChatBox &ABox,
                           const QList<TChatLinkAction> &AActions = AllChatLinkActions())
    {
        TChatLinkHandlers handlers;
        for (TChatLinkAction action : AActions)
            handlers[action] = [this, action](const TChatLinkArguments &AArguments) {
                Fired.append({action, AArguments});
            };
        ABox.SetLinkHandlers(handlers);
    }
    qsizetype count() const { return Fired.size(); }
    const TFired &at(qsizetype AIndex) const { return Fired.at(AIndex); }
    void clear() { Fired.clear(); }
};
