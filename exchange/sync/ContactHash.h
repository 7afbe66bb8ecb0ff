#pragma once

#include <QByteArray>

#include "ContactRecord.h"

namespace corvilo::sync {

// A digest of a contact's nine fields, to tell whether it changed since it was last
// synced. A missing value and an empty one hash alike: a card cannot tell them apart.
QByteArray contactHash(const data::ContactRecord& record);

}  // namespace corvilo::sync
