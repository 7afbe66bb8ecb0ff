#pragma once

// Program-wide settings of CorviloRemove: its title, its fonts, and Qt's own texts in
// Traditional Chinese.
namespace UninstallerSetup {
void configure();
}
