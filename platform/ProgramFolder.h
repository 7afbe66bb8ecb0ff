#pragma once

#include <QString>

namespace corvilo::platform {

// The folder of the running executable, as text, without a trailing separator (except
// for a root folder). Tests may override it.
class ProgramFolder {
public:
    static QString path();
    // An empty text restores the real folder.
    static void setOverride(const QString& folder);
};

}  // namespace corvilo::platform
