#pragma once

#include <optional>

#include "ColumnChoice.h"
#include "ContactSource.h"

namespace corvilo::exchange {

// The contacts of one table of an Access database. A table whose columns carry our nine
// names maps by itself; any other needs the columns chosen.
class JetTableSource : public ContactSource {
public:
    // An empty `table` takes the database's only table, or its table named `data`.
    JetTableSource(QString path, QString table, std::optional<ColumnChoice> choice,
                   QString codePage);
    platform::Result read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                          const ProgressHandler& onProgress) override;
    QStringList unusedColumns() const override { return unused_; }

private:
    QString path_, table_;
    std::optional<ColumnChoice> choice_;
    QString codePage_;
    QStringList unused_;
};

}  // namespace corvilo::exchange
