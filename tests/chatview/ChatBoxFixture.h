// Fixtures of the conversation view's tests: a view whose page is ready, and a test window
// that serves the link actions it is given (all by default) and records what fired, in order.
#pragma once

#include "PageProbe.h"

#include "chatview/ChatBox.h"
#include "chatview/ChatLinks.h"
#include "common/Until.h"

#include <QList>
#include <QSignalSpy>
#include <QSize>

#include <memory>

// A shown view of the layout AInit loads, once its page is ready.
inline std::unique_ptr<TRyDcefChatBox> ReadyBox(void (TRyDcefChatBox::*AInit)(),
                                                QSize ASize = QSize(560, 520))
{
    auto box = std::make_unique<TRyDcefChatBox>();
    box->resize(ASize);
    box->show();
    QSignalSpy ready(box.get(), &TRyDcefChatBox::OnInitWebBrowser);
    (box.get()->*AInit)();
    EXPECT_TRUE(Until([&] { return ready.count() == 1; }));
    return box;
}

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
