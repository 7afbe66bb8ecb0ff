#pragma once

#include <QString>

namespace corvilo::platform {

// The reason behind an errno value, as a sentence in the program's own words.
class SystemError {
public:
    static QString describe(int errorNumber);
};

}  // namespace corvilo::platform
