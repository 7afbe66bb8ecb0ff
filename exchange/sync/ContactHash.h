#pragma once

#include <QByteArray>

#include "ContactRecord.h"

namespace corvilo::sync {

// A digest of a contact's nine fields, to tell whether it changed since it was last
// synced. A missing value and an empty one hash alike: a card cannot tell them apart.
QByteArray contactHash(const data::ContactRecord& record);
// A digest of what a card says: a change to any property changes it; a server writing the
// same card again in its own way (order, folding, parameters) does not.
QByteArray cardHash(const QByteArray& card);

}  // namespace corvilo::sync
