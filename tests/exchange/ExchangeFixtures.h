#pragma once

#include <QFile>
#include <QString>
#include <QTest>

#include "ContactRecord.h"

// The sample files under tests/exchange/fixtures and small helpers for contacts in tests.
namespace corvilo::test::ExchangeFixtures {

inline QString path(const QString& name) {
    return QStringLiteral(CORVILO_EXCHANGE_FIXTURES "/") + name;
}

inline QByteArray read(const QString& name) {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) qFatal("fixture %s is missing", qPrintable(name));
    return file.readAll();
}

// An Access file of the samples with a database password set, as Access sets one: the
// header keeps the password's bytes at 0x42 under an RC4 key stream (and, after Jet 3, a
// mask), and a sample without a password holds only that stream and mask there. XORing
// the bytes in is so the same as setting them. Jet 3 takes 20 bytes in the code page,
// Jet 4 40 of UTF-16.
inline QByteArray withPassword(QByteArray file, const QByteArray& password) {
    for (qsizetype i = 0; i < password.size(); ++i)
        file[0x42 + i] = static_cast<char>(file[0x42 + i] ^ password[i]);
    return file;
}

// A contact from nine texts in column order.
inline corvilo::data::ContactRecord record(std::initializer_list<QString> values) {
    corvilo::data::ContactRecord result;
    int column = 0;
    for (const QString& value : values) result[column++] = value;
    for (; column < corvilo::data::kColumnCount; ++column) result[column] = QStringLiteral("");
    return result;
}

}  // namespace corvilo::test::ExchangeFixtures

namespace QTest {
template <>
inline char* toString(const corvilo::data::ContactRecord& record) {
    QStringList quoted;
    for (const QString& value : record.values)
        quoted.append(value.isNull() ? QStringLiteral("<null>") : u'"' + value + u'"');
    return qstrdup(quoted.join(QStringLiteral(", ")).toUtf8().constData());
}
}  // namespace QTest
