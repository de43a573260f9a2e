// How long each text a person types may be: one table that the boxes take their maximum from,
// that the client checks before it sends and that the server checks before it stores. A text
// is kept as typed without the blanks at its ends; a longer one is refused where it is typed,
// and the server refuses a request that carries one (ErrorFieldTooLong) and stores nothing of
// it: nothing is ever cut, so what is compared, sent, stored and shown is the same text.
#pragma once

#include <QString>
#include <QtGlobal>

#include <span>

enum class TTextField {
    // A person's particulars: the own profile and the address-list entries.
    NickName,
    ActualName,
    Signature,
    Introduction,
    Homepage,
    ZipCode,
    Address,
    Telephone,
    TelephoneShort,
    Telephone2,
    Telephone2Short,
    Mobile,
    MobileShort,
    Mobile2,
    Mobile2Short,
    Fax,
    QQ,
    Weixin,
    Weibo,
    Email,
    RoomName,
    RoomNumber,
    IdNumber,
    CarNumber,
    Description,
    // Who may add the user, and the answer another person gives.
    JoinQuestion,
    JoinAnswer,
    // Contacts, groups and rooms, the address list, the web site's visitors.
    ContactGroupName,
    RemarkName,
    TeamName,
    TeamIntroduction,
    TeamNotice,
    CardName,
    CardNumber,
    CardEmail,
    CardRemark,
    AddrLstCategoryName,
    VisitorRemarkName,
    VisitorRemarkText,
    // The words that go with a request to join and its answer; the keys of a search.
    JoinMessage,
    SearchKey,
    // A web application's description.
    WebAppName,
    WebAppCategory,
    WebAppIntroduction,
    WebAppAddress,
    WebAppPostData,
    // Kept on this computer only.
    NetworkName,
    ServerAddress,
    LoginName,
    LookupText,
    QuickReply,
    EmotionGroupName,
    WebAppUserName,
};

// Where a field's text goes.
enum class TFieldStore {
    Server,     // typed in a box, sent, and kept by the server
    ServerOnly, // kept by the server, but no window of this program changes it
    Local,      // kept on this computer
};

struct TFieldLimit {
    TTextField Field;
    const char *Caption; // the field's name in the sentences, as the windows label it
    int MaxLength;       // characters of the kept text
    TFieldStore Store;
};

// The whole table, in the order of TTextField.
std::span<const TFieldLimit> FieldLimits();
const TFieldLimit &FieldLimit(TTextField AField);
inline int MaxFieldLength(TTextField AField)
{
    return FieldLimit(AField).MaxLength;
}

// The text as it is kept: without the blanks at its ends.
QString KeptFieldText(const QString &AText);
// Whether the kept text is longer than the field takes.
bool FieldTooLong(TTextField AField, const QString &AText);
// The person's sentence for a text too long for the field: its name, its length and the limit.
QString FieldTooLongText(TTextField AField, const QString &AText);

class TBitNode;
// Adds the typed text to a request as it is kept, and says whether it fits: a request with a
// text that does not fit is not sent (the window refuses the text before it asks).
[[nodiscard]] bool AddFieldText(TBitNode *ARoot, const QString &ANode, TTextField AField,
                                const QString &AText);

// The server's answer to a request carrying a text longer than its field takes; nothing of the
// request is kept.
constexpr qint32 ErrorFieldTooLong = 50;
// The person's sentence for that answer.
QString FieldTooLongRefusalText();
