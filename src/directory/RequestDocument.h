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
        if (!AddFieldText(FDoc.Root(), AName.toString(), AField, AText) && FTooLong.isEmpty())
            FTooLong = FieldFaultText(AField, AText);
        return *this;
    }
    bool Fits() const { return FTooLong.isEmpty(); }
    // The caller has checked that the session is signed in. False, and nothing sent, when a
    // typed text does not fit its field.
    bool Send()
    {
        if (Fits())
            GlobalClient->SendMainCmdData(FDoc).Background();
        return Fits();
    }
    // Sends it (not sent while signed out) for a caller that says how its outcome is told; a
    // typed text that does not fit its field sends nothing and is refused here with the
    // field's sentence.
    TRequest Request()
    {
        if (!Fits())
            return TRequest::Refused(FDoc.Name(), FTooLong);
        if (!GlobalClient)
            return TRequest::NotSent(FDoc.Name(), RequestTexts::NotSignedIn());
        return GlobalClient->SendMainCmdData(FDoc);
    }

private:
    TBitDocument FDoc;
    // The sentence of the first typed text that does not fit its field.
    QString FTooLong;
};
