// How long each text a person types may be, and what it must be: one table that the boxes
// count by as the person types, that the client checks before it sends and that the server
// checks before it stores. A text is kept as typed without the blanks at its ends, and only
// what is kept counts; a longer one is refused where it is typed, and the server refuses a
// request that carries one (ErrorFieldTooLong) and stores nothing of it: nothing is ever cut,
// so what is compared, sent, stored and shown is the same text. A field of telephone numbers
// takes only a telephone number (core/TelephoneNumber.h), one of server addresses only a host
// name or an IPv4 address, on every road alike.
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

// What a field's text must be beside its length.
enum class TFieldKind {
    Text,      // any text
    Telephone, // empty, or a telephone number
    HostName,  // empty, or a server's host name or IPv4 address (NetworkAddressFault)
};

struct TFieldLimit {
    TTextField Field;
    const char *Caption; // the field's name in the sentences, as the windows label it
    int MaxLength;       // characters of the kept text
    TFieldStore Store;
    TFieldKind Kind = TFieldKind::Text;
};

// The whole table, in the order of TTextField.
std::span<const TFieldLimit> FieldLimits();
const TFieldLimit &FieldLimit(TTextField AField);
inline int MaxFieldLength(TTextField AField)
{
    return FieldLimit(AField).MaxLength;
}

// The text as it is kept: without the blanks at its ends. Every field counts, checks, sends
// and stores this text, never the text as the box holds it.
QString KeptFieldText(const QString &AText);
// Whether the kept text is longer than the field takes.
bool FieldTooLong(TTextField AField, const QString &AText);
// The person's sentence for a text too long for the field: its name, its length and the limit.
QString FieldTooLongText(TTextField AField, const QString &AText);

// Why the field does not take the text, by its kept text.
enum class TFieldFault {
    None,
    TooLong,
    NotTelephone, // a field of telephone numbers holds something else
    NotHostName,  // a field of server addresses holds something else
};
TFieldFault FieldFault(TTextField AField, const QString &AText);
// The person's sentence for the fault, naming the field; empty when the field takes the text.
QString FieldFaultText(TTextField AField, const QString &AText);

// Why a text cannot be a server's address (a network entry's), empty when it can: it is a host
// name or an IPv4 address in ASCII and nothing more. A web address ("http://127.0.0.1:7501"),
// one that carries a port ("127.0.0.1:7501", which has a field of its own) or one in
// full-width digits ("１２７.０.０.１", which reads as a number yet resolves to nothing) is never
// found.
QString NetworkAddressFault(const QString &AAddress);

// How many of AInserted's first characters the field keeps when they are put between ABefore
// and AAfter: all of them when the whole fits, else the most that fit (blanks at the ends of
// the whole text count nothing, so a text pasted with blanks round it loses none of its own
// characters), never half of a character drawn with two code units. 0 when ABefore and AAfter
// alone are too long already.
qsizetype FittingLength(TTextField AField, const QString &ABefore, const QString &AInserted,
                        const QString &AAfter);

class TBitNode;
// Adds the typed text to a request as it is kept, and says whether the field takes it: a request
// with a text the field does not take is not sent (the window refuses the text before it asks).
[[nodiscard]] bool AddFieldText(TBitNode *ARoot, const QString &ANode, TTextField AField,
                                const QString &AText);

// The server's answer to a request carrying a text longer than its field takes; nothing of the
// request is kept.
constexpr qint32 ErrorFieldTooLong = 50;
// The server's answer to a request carrying something else than a telephone number in a field
// of telephone numbers; nothing of the request is kept.
constexpr qint32 ErrorFieldNotTelephone = 51;
// The server's code for the fault (0 for none).
qint32 FieldRefusalCode(TFieldFault AFault);
// The person's sentence for those answers.
QString FieldTooLongRefusalText();
QString FieldNotTelephoneRefusalText();
