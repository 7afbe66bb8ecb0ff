#pragma once

#include "CardFormat.h"

namespace corvilo::test {

// A plain vCard 3.0 mapping of the nine fields for the sync tests, one X- property per
// field, so the tests do not depend on the program's own mapping choices.
corvilo::sync::CardFormat testCardFormat();

}  // namespace corvilo::test
