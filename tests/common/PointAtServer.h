// Points a session object's network settings at one test server on loopback.
#pragma once

#include <QtGlobal>

class TGlobalClient;

// Replaces the network entries with one entry for 127.0.0.1:APort and saves them.
void PointAtServer(TGlobalClient &AClient, quint16 APort);
