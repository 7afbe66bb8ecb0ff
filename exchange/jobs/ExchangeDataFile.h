#pragma once

#include <QString>
#include <QStringList>

#include "Result.h"

namespace corvilo::exchange {

// Corvilo's data file, found as Corvilo finds it: C:\Corvilo\Data\data.mdb under
// CORVILO_PREFIX. On first use, when it is missing, the empty data.mdb shipped in the
// program folder is copied there, as Corvilo's first start does.
class ExchangeDataFile {
public:
    // The native path; `*copied` tells whether the empty file was copied just now.
    static platform::Result locate(QString* nativePath, bool* copied);
    // The folders that hold the data file (C:\Corvilo and C:\Corvilo\Data), native paths:
    // nothing of an export belongs there.
    static QStringList folders();
    // Tells the user where the data lies after the first-use copy.
    static QString firstUseNotice(const QString& nativePath);
};

}  // namespace corvilo::exchange
