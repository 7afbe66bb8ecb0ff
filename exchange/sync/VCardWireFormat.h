#pragma once

#include "CardFormat.h"

namespace corvilo::sync {

// Cards on the wire as the program's vCard codec writes and reads them: vCard 3.0, which
// every CardDAV server takes; one card per address-book item.
CardFormat vcardWireFormat();

}  // namespace corvilo::sync
