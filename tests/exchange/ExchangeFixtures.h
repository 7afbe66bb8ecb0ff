#pragma once

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <utility>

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

// RC4's key stream XORed over `data` (which so is its own inverse).
inline void rc4(char* data, qsizetype size, const unsigned char (&key)[4]) {
    unsigned char state[256];
    for (int i = 0; i < 256; ++i) state[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + key[i % 4]) & 0xFF;
        std::swap(state[i], state[j]);
    }
    for (qsizetype n = 0, x = 0, y = 0; n < size; ++n) {
        x = (x + 1) & 0xFF;
        y = (y + state[x]) & 0xFF;
        std::swap(state[x], state[y]);
        data[n] = static_cast<char>(data[n] ^ state[(state[x] + state[y]) & 0xFF]);
    }
}

// A Jet 3 or Jet 4 sample whose pages are encoded with a database key, as Access encodes
// a database it was told to encode: the header (page 0, which stays plain) holds the key
// at 0x3E, under the header's RC4 key stream (the samples' key is zero, so XORing one in
// sets it), and every other page is RC4 with the key XOR the page's number as its key.
// With `keyInHeader` false, the header keeps a zero key over the same encoded pages.
inline QByteArray withDatabaseKey(QByteArray file, quint32 key, bool keyInHeader = true) {
    const qsizetype pageSize = file[0x14] == 0 ? 2048 : 4096;
    unsigned char keyBytes[4];
    qToLittleEndian(key, keyBytes);
    if (keyInHeader) {
        for (int i = 0; i < 4; ++i)
            file[0x3E + i] = static_cast<char>(file[0x3E + i] ^ static_cast<char>(keyBytes[i]));
    }
    for (qsizetype page = 1; page * pageSize < file.size(); ++page) {
        unsigned char pageKey[4];
        qToLittleEndian(key ^ static_cast<quint32>(page), pageKey);
        rc4(file.data() + page * pageSize, std::min(pageSize, file.size() - page * pageSize),
            pageKey);
    }
    return file;
}

// The Office encryption Access 2007 and later use on a file encrypted with a password.
enum class OfficeEncryption { Rc4CryptoApi, Agile };

// The Access 2007 sample encrypted with a password, as far as a reader without the
// password sees it: the header (page 0, which stays plain) holds a database key that is
// not zero (at 0x3E, under the header's RC4 key stream, which unmasks the sample's zero
// key to zero: XORing a key in sets it) and at 0x299 the encryption's structure after its
// two-byte length; every other page is cipher text, here bytes of a seeded generator.
// Agile encryption is Access 2010's, which also raises the file's version to 03 01.
inline QByteArray encryptedAccdb(OfficeEncryption kind) {
    QByteArray file = read(QStringLiteral("jet/ASampleDatabase.accdb"));
    const QByteArray key("\x5c\x17\xa0\x3b", 4);
    for (qsizetype i = 0; i < key.size(); ++i)
        file[0x3E + i] = static_cast<char>(file[0x3E + i] ^ key[i]);
    QByteArray info;
    const auto put16 = [&info](quint16 value) {
        info.append(QByteArray(2, '\0'));
        qToLittleEndian(value, info.data() + info.size() - 2);
    };
    const auto put32 = [&info](quint32 value) {
        info.append(QByteArray(4, '\0'));
        qToLittleEndian(value, info.data() + info.size() - 4);
    };
    if (kind == OfficeEncryption::Agile) {
        file[0x14] = 0x03;
        file[0x15] = 0x01;
        put16(4);
        put16(4);
        put32(0x40);
        info.append(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\">"
            "<keyData saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" "
            "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" "
            "saltValue=\"AAAAAAAAAAAAAAAAAAAAAA==\"/></encryption>");
    } else {
        // Version 4.2, the flags fCryptoAPI, and a header naming RC4 (0x6801) with SHA-1
        // (0x8004), a 128-bit key and the enhanced provider; then a verifier.
        put16(4);
        put16(2);
        put32(0x04);
        const QString provider = QStringLiteral("Microsoft Enhanced Cryptographic Provider v1.0");
        put32(static_cast<quint32>(32 + (provider.size() + 1) * 2));
        for (const quint32 value : {0x04U, 0U, 0x6801U, 0x8004U, 128U, 1U, 0U, 0U}) put32(value);
        for (const QChar c : provider) put16(c.unicode());
        put16(0);
        put32(16);
        info.append(QByteArray(16 + 16, '\x3c'));
        put32(20);
        info.append(QByteArray(20, '\x7e'));
    }
    QByteArray length(2, '\0');
    qToLittleEndian(static_cast<quint16>(info.size()), length.data());
    file.replace(0x299, 2 + info.size(), length + info);
    QRandomGenerator cipher(1307);
    for (qsizetype i = 4096; i < file.size(); ++i) file[i] = static_cast<char>(cipher.bounded(256));
    return file;
}

// The Jet 3 sample with the rows of its table Employees damaged: page 108 holds them, and
// their bytes from 0x278 on are scrambled. The table list and columns still read, and so
// does the first row; the second does not.
inline QByteArray nwindWithDamagedEmployees() {
    QByteArray file = read(QStringLiteral("jet/nwind.mdb"));
    for (qsizetype i = 108 * 2048 + 0x278; i < 108 * 2048 + 0x75c; ++i)
        file[i] = static_cast<char>(file[i] ^ 0xA5);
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
