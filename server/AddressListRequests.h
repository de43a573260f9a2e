// What the sign-in reply takes from the address list.
#pragma once

#include <QtGlobal>

class TBitNode;

namespace tolvaserver {

// "addresslist_categorys" and "addresslist_items" of the user's address book.
void AddAddressList(TBitNode *root, qint32 userId);

} // namespace tolvaserver
