// Reading a request's fields for the handlers of the search, address-list and SMS requests:
// a missing or mistyped field refuses the request with one code, and nothing is changed.
#pragma once

#include "Server.h"
#include "Sessions.h"

#include "core/BitDocument.h"
#include "core/FieldLimits.h"

#include <QString>

namespace tolvaserver {

// Codes shared by these requests, beside those of Server.h and Sessions.h.
constexpr qint32 ErrorBadField = 3;

// Thrown by a check: the request is answered with the code and changes nothing.
struct Refusal {
    qint32 code;
};

inline void ReplyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document, code);
    request.Reply(reply);
}

// Runs the handler's body; a refusal becomes the reply.
template <typename Body> void Refusable(ServerRequest &request, Body body)
{
    try {
        body();
    } catch (const Refusal &refusal) {
        ReplyCode(request, refusal.code);
    }
}

inline const TBitNode *NeedNode(const ServerRequest &request, QStringView name)
{
    const TBitNode *node = request.document.FindNode(name);
    if (!node)
        throw Refusal{ErrorBadField};
    return node;
}

inline qint32 NeedInt(const ServerRequest &request, QStringView name)
{
    const TBitNode *node = NeedNode(request, name);
    if (BitNodeWidth(node->NodeType()) == 0)
        throw Refusal{ErrorBadField};
    return node->ReadInt32();
}

inline qint16 NeedShort(const ServerRequest &request, QStringView name)
{
    const TBitNode *node = NeedNode(request, name);
    if (BitNodeWidth(node->NodeType()) == 0)
        throw Refusal{ErrorBadField};
    return node->ReadInt16();
}

inline void Require(bool condition, qint32 code)
{
    if (!condition)
        throw Refusal{code};
}

// A text of the protocol (an id, a file's name) without the blanks at its ends; a longer one
// than the protocol allows is refused, never cut.
inline QString NeedText(const ServerRequest &request, QStringView name, int maxLength)
{
    const TBitNode *node = NeedNode(request, name);
    if (node->NodeType() != bntString)
        throw Refusal{ErrorBadField};
    const QString text = node->ReadString().trimmed();
    Require(text.size() <= maxLength, ErrorBadField);
    return text;
}

// A text a person typed, as it is kept: without the blanks at its ends. One the field does not
// take is refused with the field's code (too long, not a telephone number), never cut.
inline QString NeedField(const ServerRequest &request, QStringView name, TTextField field)
{
    const TBitNode *node = NeedNode(request, name);
    if (node->NodeType() != bntString)
        throw Refusal{ErrorBadField};
    const QString text = KeptFieldText(node->ReadString());
    const TFieldFault fault = FieldFault(field, text);
    Require(fault == TFieldFault::None, FieldRefusalCode(fault));
    return text;
}

// The signed-in sender of the request.
inline Session NeedSender(const ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    Require(sender.has_value(), ErrorNotSignedIn);
    return *sender;
}

} // namespace tolvaserver
