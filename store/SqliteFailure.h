#pragma once

#include <QString>

namespace corvilo::data {

// Why SQLite could not open or read the data file, in the program's own words; the system
// error number tells apart the reasons SQLite reports with one code.
QString sqliteFailureReason(int code, int systemErrno);

}  // namespace corvilo::data
