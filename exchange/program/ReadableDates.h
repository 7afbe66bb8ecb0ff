#pragma once

#include <QIdentityProxyModel>

namespace corvilo::exchange {

// The file dialog's list with each file's modification time in a form Qt can write. Qt
// writes the time in the system locale's short format, and for zh_TW that format holds
// "B", a day period Qt does not know, which then stands in the text as a letter
// ("2027/1/2 B21:34"). Here the day period is 上午 or 下午 instead ("下午9:34").
class ReadableDates : public QIdentityProxyModel {
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // `format` (a QLocale date and time format) with each unquoted run of B written AP.
    static QString withKnownDayPeriod(const QString& format);

    // The file system model's column of modification times.
    static constexpr int kModifiedColumn = 3;
};

}  // namespace corvilo::exchange
