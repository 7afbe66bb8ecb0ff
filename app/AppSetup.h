#pragma once

class QApplication;

// Program-wide settings of the phone book: its title, version and fonts.
namespace AppSetup {
void configure(QApplication& application);
}
