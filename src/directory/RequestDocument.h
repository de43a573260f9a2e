// A request document of the directory managers, its nodes added in the order the server
// reads them, sent on the main connection by the operation that built it.
#pragma once

#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/Nodes.h"
#include "core/Request.h"

#include <QString>

class TRequestDocument {
public:
    explicit TRequestDocument(const char *AName) { FDoc.SetName(QLatin1String(AName)); }

    TRequestDocument &Int16(QStringView AName, qint16 AValue)
    {
        Nodes::Int16(FDoc.Root(), AName.toString(), AValue);
        return *this;
    }
    TRequestDocument &Int32(QStringView AName, qint32 AValue)
    {
        Nodes::Int32(FDoc.Root(), AName.toString(), AValue);
        return *this;
    }
    TRequestDocument &String(QStringView AName, const QString &AValue)
    {
        Nodes::String(FDoc.Root(), AName.toString(), AValue);
        return *this;
    }
    // The caller has checked that the session is signed in.
    void Send() { GlobalClient->SendMainCmdData(FDoc).Background(); }
    // Sends it (not sent while signed out) for a caller that says how its outcome is told.
    TRequest Request() { return GlobalClient->SendMainCmdData(FDoc); }

private:
    TBitDocument FDoc;
};
