#pragma once

// Program-wide settings of CorviloRemove: its title and the font mapping its labels need.
namespace UninstallerSetup {
void configure();
}
