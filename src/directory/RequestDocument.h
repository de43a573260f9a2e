// A request document of the directory managers, its nodes added in the order the server
// reads them, sent on the main connection by the operation that built it.
#pragma once

#include "core/BitDocument.h"
#include "core/FieldLimits.h"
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
    // A text a person typed, as it is kept (FieldLimits.h); one that does not fit its field
    // is never cut: the request is then not sent.
    TRequestDocument &Field(QStringView AName, TTextField AField, const QString &AText)
    {
        FFits = AddFieldText(FDoc.Root(), AName.toString(), AField, AText) && FFits;
        return *this;
    }
    bool Fits() const { return FFits; }
    // The caller has checked that the session is signed in. False, and nothing sent, when a
    // typed text does not fit its field.
    bool Send()
    {
        if (FFits)
            GlobalClient->SendMainCmdData(FDoc).Background();
        return FFits;
    }

private:
    TBitDocument FDoc;
    bool FFits = true;
};
