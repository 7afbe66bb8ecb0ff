/*
 * Rewrites one cell text, the modification time shown for a QFileSystemModel source, and passes
 * other columns, roles and source models to the base class.
 */
#include "ReadableDates.h"

#include <QFileSystemModel>
#include <QLocale>

namespace corvilo::exchange {

QString ReadableDates::withKnownDayPeriod(const QString& format) {
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') quoted = !quoted;
        // "yyyy/M/d Bh:mm" becomes "yyyy/M/d APh:mm", and BBBB also gives one AP. Quoted text is
        // copied as it is; a doubled quote flips the flag twice and so leaves it unchanged.
        if (quoted || c != u'B') {
            result += c;
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == u'B') ++i;
        result += QStringLiteral("AP");
    }
    return result;
}

QVariant ReadableDates::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || index.column() != kModifiedColumn || files == nullptr)
        return QIdentityProxyModel::data(index, role);
    const QLocale locale = QLocale::system();
    return locale.toString(files->lastModified(mapToSource(index)),
                           withKnownDayPeriod(locale.dateTimeFormat(QLocale::ShortFormat)));
}

}  // namespace corvilo::exchange
