#pragma once

// Program-wide settings of CorviloRemove: its title, its fonts, and Qt's own texts in
// Traditional Chinese.
namespace corvilo::UninstallerSetup {
void configure();
}
