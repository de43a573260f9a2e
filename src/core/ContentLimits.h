// How much text the server takes in one message of each kind. The windows refuse a longer
// text before anything is shown, stored or sent, saying how long it is; the server refuses
// (never cuts) what is longer still, so that no one is shown a text the receiver never got.
#pragma once

#include <QString>

enum class TContentKind {
    Chat,       // one-to-one, group and room messages: the content as it travels
    SMS,        // a text message to a phone: the text as the phone gets it (typed)
    WebVisitor, // a reply to a visitor of the web site: the text as the page shows it (typed)
};

// The most characters a message of the kind may have.
constexpr qsizetype MaxContentLength(TContentKind AKind)
{
    switch (AKind) {
    case TContentKind::SMS:
        return 500;
    case TContentKind::WebVisitor:
        return 4000;
    case TContentKind::Chat:
        break;
    }
    return 256 * 1024;
}
// The characters of the content that count against that limit.
qsizetype ContentLength(TContentKind AKind, const QString &AContent);
inline bool ContentTooLong(TContentKind AKind, const QString &AContent)
{
    return ContentLength(AKind, AContent) > MaxContentLength(AKind);
}
// The person's sentence for a content over the limit: its length and the limit.
QString ContentTooLongText(TContentKind AKind, const QString &AContent);
