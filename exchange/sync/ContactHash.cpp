#include "ContactHash.h"

#include <QCryptographicHash>

#include "CardLines.h"

namespace corvilo::sync {

QByteArray contactHash(const data::ContactRecord& record) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& value : record.values) {
        const QByteArray utf8 = value.toUtf8();
        // The length first, so that no two different records run together alike.
        hash.addData(QByteArray::number(utf8.size()) + ':');
        hash.addData(utf8);
    }
    return hash.result().toHex();
}

QByteArray cardHash(const QByteArray& card) {
    return exchange::cardDigest(card);
}

}  // namespace corvilo::sync
