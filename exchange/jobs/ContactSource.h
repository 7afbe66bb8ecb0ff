#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ContactRecord.h"
#include "Result.h"

namespace corvilo::exchange {

// One contact read from a file, and where it stands there.
struct SourceItem {
    data::ContactRecord record;
    qint64 position = 0;  // the line (vCard, CSV) or row (Access) it starts on, from 1
    QStringList skipped;  // what of it no field holds (vCard properties)
    QByteArray card;      // a vCard's whole text, kept with the contact
    size_t hash = 0;      // the record's, where the taker asked for it (ReadAheadSource)
};

// A contact or a part of the file that cannot be read.
struct SourceProblem {
    qint64 position = 0;
    QString message;
    bool fatal = false;  // nothing after it can be read
};

// A file of contacts, read from start to end in constant memory.
class ContactSource {
public:
    using ItemHandler = std::function<bool(SourceItem&&)>;
    using ProblemHandler = std::function<bool(const SourceProblem&)>;
    // Work done and all the work, in any unit; returns false to cancel.
    using ProgressHandler = std::function<bool(qint64 done, qint64 total)>;

    virtual ~ContactSource() = default;

    // Reads the whole file. A failure means it could not be read at all (cannot open it,
    // not a file of this kind); problems with single contacts go to `onProblem`. A handler
    // returning false stops the reading, which is then a success.
    virtual platform::Result read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                                  const ProgressHandler& onProgress) = 0;

    // The columns of the source that fill no field (a CSV header's, an Access table's).
    virtual QStringList unusedColumns() const { return {}; }
};

}  // namespace corvilo::exchange
