// The set-up the signed-in dialogs' tests share: test01 signed in to a stand-in server of the
// case's own, the dialog forms registered in the case's wizard, and, where a case plays
// against another person, a raw client signed in as test02. A fixture derived from it closes
// its own forms in its TearDown before calling this one.
#pragma once

#include "DialogTestKit.h"

#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "core/GlobalClient.h"
#include "dialogs/DialogForms.h"
#include "dialogwizard/DialogWizard.h"

#include <memory>

class SignedInDialogTest : public ::testing::Test {
protected:
    enum TPeer { NoPeer, WithPeer };
    // AServerArgs: options of the stand-in server beyond the demo organisation and its hooks.
    explicit SignedInDialogTest(TPeer APeer = NoPeer, const QStringList &AServerArgs = {})
        : Server(QStringList{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}
                 + AServerArgs),
          FPeer(APeer)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        DialogWizard = &Wizard;
        RegisterDialogForms(Wizard);
        if (FPeer == WithPeer) {
            Peer = std::make_unique<RawClient>(Server.Port(), QStringLiteral("test02"));
            ASSERT_TRUE(Peer->SignedIn());
        }
    }
    void TearDown() override
    {
        DialogWizard = nullptr;
        Peer.reset();
        if (Client)
            Client->Logout();
        Client.reset();
    }

    TestServer Server;
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<RawClient> Peer;
    TDialogWizard Wizard;

private:
    TPeer FPeer;
};
