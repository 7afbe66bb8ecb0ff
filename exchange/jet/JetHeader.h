#pragma once

#include <QByteArrayView>

namespace corvilo::exchange {

// The first page of an Access file (.mdb, .accdb), read before libmdb opens it. libmdb
// reads the tables of a file protected by a database password as if it had none; Access
// itself asks for the password first, and so the reader refuses such a file.
class JetHeader {
public:
    // The bytes of the file's first page (2 KB for Jet 3, 4 KB after it), or as many as
    // the file has.
    explicit JetHeader(QByteArrayView firstPage) : page_(firstPage) {}

    // The page names the Jet or ACE engine, as every Access file's first page does.
    bool isAccessFile() const;

    // Whether a database password is set (never for a page of another kind): the header keeps it at
    // 0x42 (20 bytes for Jet 3, 40 of UTF-16 after it), inside the part of the page that is
    // RC4-obfuscated, and after Jet 3 further masked with the file's creation date. No password
    // leaves the unmasked bytes zero.
    bool hasPassword() const;

    // Whether the file is encrypted with a password as Access 2007 and later encrypt one,
    // which libmdb cannot read (never for a page of another kind). Its header then holds a
    // database key that is not zero (at 0x3E, in the obfuscated part) and, at 0x299, the
    // length and the version of the Office encryption it uses: RC4 (1.1), RC4 CryptoAPI or
    // AES (2.2 to 4.2), extensible (3.3, 4.3) or agile (4.4).
    bool isEncrypted() const;

private:
    // The obfuscated part of the page, from 0x18, as it reads unmasked; empty for a page
    // too short to hold it.
    QByteArray unmaskedHeader() const;

    QByteArrayView page_;
};

}  // namespace corvilo::exchange
