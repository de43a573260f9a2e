// Short forms for building documents node by node: the client's requests and the server's
// replies and pushes.
#pragma once

#include "core/BitDocument.h"

#include <QString>

namespace Nodes {

// Returns the new node, so the caller can pass it on as the parent of further nodes; the helpers
// below add leaves and return nothing.
inline TBitNode *Directory(TBitNode *parent, const QString &name)
{
    return TBitDocument::CreateNode<TBitNode_Directory>(parent, name);
}

inline void String(TBitNode *parent, const QString &name, const QString &value)
{
    TBitDocument::CreateNode<TBitNode_String>(parent, name)->SetValue(value);
}

inline void UInt8(TBitNode *parent, const QString &name, quint8 value)
{
    TBitDocument::CreateNode<TBitNode_UInt8>(parent, name)->SetValue(value);
}

// Takes a qint32 so that callers need no cast, but the node keeps only the low 16 bits: 300 stays
// 300, while 40000 would be stored as -25536. Values must therefore lie between -32768 and 32767.
inline void Int16(TBitNode *parent, const QString &name, qint32 value)
{
    TBitDocument::CreateNode<TBitNode_Int16>(parent, name)->SetValue(qint16(value));
}

inline void UInt16(TBitNode *parent, const QString &name, quint16 value)
{
    TBitDocument::CreateNode<TBitNode_UInt16>(parent, name)->SetValue(value);
}

// Stores the full 32-bit range unchanged, so a number that may pass 32767 belongs here and not in
// Int16.
inline void Int32(TBitNode *parent, const QString &name, qint32 value)
{
    TBitDocument::CreateNode<TBitNode_Int32>(parent, name)->SetValue(value);
}

inline void Int64(TBitNode *parent, const QString &name, qint64 value)
{
    TBitDocument::CreateNode<TBitNode_Int64>(parent, name)->SetValue(value);
}

inline void Bool32(TBitNode *parent, const QString &name, bool value)
{
    TBitDocument::CreateNode<TBitNode_Bool32>(parent, name)->SetValue(value);
}

inline void Float64(TBitNode *parent, const QString &name, double value)
{
    TBitDocument::CreateNode<TBitNode_Float64>(parent, name)->SetValue(value);
}

} // namespace Nodes
