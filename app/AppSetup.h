#pragma once

class QApplication;

// Program-wide settings of the phone book: its title, version, fonts, and Qt's own texts
// in Traditional Chinese.
namespace corvilo::AppSetup {
void configure(QApplication& application);
}
