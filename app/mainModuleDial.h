#pragma once

#include <QString>

namespace corvilo::mainModule {

// Asks the desktop's dialer to call `number`, trimmed, for the contact `name`, trimmed,
// with the program's title as the application; a refused request is reported here.
// True when the dialer took the request.
bool DialNumber(const QString& number, const QString& name);

}  // namespace corvilo::mainModule
