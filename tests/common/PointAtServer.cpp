/*
 * Clears the configured networks before adding the loopback one, so no earlier entry remains; a
 * failed save fails the test without ending it.
 */
#include "PointAtServer.h"

#include "core/Config.h"
#include "core/GlobalClient.h"

#include <gtest/gtest.h>

void PointAtServer(TGlobalClient &AClient, quint16 APort)
{
    TNetworkOptions *networks = AClient.Config()->NetworkOptions();
    networks->Clear();
    TNetworkItem *item = networks->Add();
    item->SetNetworkName(QStringLiteral("test"));
    item->SetAddress(QStringLiteral("127.0.0.1"));
    item->SetPort(APort);
    EXPECT_TRUE(networks->SaveData().Ok());
}
