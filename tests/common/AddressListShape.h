// An address book as one line of text, for tests that compare whole trees: entries by full
// name, categories as "name[children]", or "name(count)[children]" with their entry counts.
#pragma once

#include "directory/AddressList.h"

#include <QStringList>

inline QString AddressListShape(const TAddrLstNodeList &AList, bool AWithCounts = false)
{
    QStringList parts;
    for (const auto &node : AList) {
        if (node->NodeType() == alntItem) {
            parts << static_cast<TAddrLstNode_Item *>(node.get())->ActualName();
            continue;
        }
        const auto *category = static_cast<TAddrLstNode_Category *>(node.get());
        QString part = category->CategoryName();
        if (AWithCounts)
            part += QStringLiteral("(%1)").arg(category->ChildItemCount());
        parts << part + u'[' + AddressListShape(*category->ChildNodes(), AWithCounts) + u']';
    }
    return parts.join(u' ');
}
