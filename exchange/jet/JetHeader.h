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

private:
    QByteArrayView page_;
};

}  // namespace corvilo::exchange
