#include "SqliteStatement.h"

#include <sqlite3.h>

#include <QStringDecoder>
#include <array>
#include <utility>

namespace corvilo::data {

static_assert(SqliteStatement::kMisuseCode == SQLITE_MISUSE);

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    prepareCode_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (prepareCode_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      prepareCode_(std::exchange(other.prepareCode_, SQLITE_MISUSE)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        prepareCode_ = std::exchange(other.prepareCode_, SQLITE_MISUSE);
    }
    return *this;
}

void SqliteStatement::reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void SqliteStatement::bind(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::bind(int index, const QString& text) {
    if (!stmt_) return;
    if (text.isNull()) {
        sqlite3_bind_null(stmt_, index);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

int SqliteStatement::step() {
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

namespace {

// The code point of the sequence of `length` bytes at `p` (2 to 4, lead byte checked),
// or -1 when a continuation byte is missing or the code point is one UTF-8 may not
// encode so (overlong, a surrogate, past U+10FFFF).
long sequenceCodePoint(const unsigned char* p, qsizetype length) {
    static constexpr std::array<unsigned, 5> kLeadMask{0, 0, 0x1FU, 0x0FU, 0x07U};
    static constexpr std::array<unsigned, 5> kSmallest{0, 0, 0x80U, 0x800U, 0x10000U};
    unsigned code = p[0] & kLeadMask[static_cast<size_t>(length)];
    for (qsizetype i = 1; i < length; ++i) {
        if ((p[i] & 0xC0U) != 0x80U) return -1;
        code = (code << 6) | (p[i] & 0x3FU);
    }
    if (code < kSmallest[static_cast<size_t>(length)] || (code >= 0xD800U && code <= 0xDFFFU) ||
        code > 0x10FFFFU)
        return -1;
    return static_cast<long>(code);
}

// The length of the sequence a lead byte starts; 0 for a byte that starts none.
qsizetype sequenceLength(unsigned lead) {
    if (lead < 0x80U) return 1;
    if (lead >= 0xC2U && lead < 0xE0U) return 2;
    if (lead >= 0xE0U && lead < 0xF0U) return 3;
    if (lead >= 0xF0U && lead < 0xF5U) return 4;
    return 0;
}

// Decodes `in` into `out`, which has room for in.size() units, and returns the units
// written; -1 at the first sequence that is not valid UTF-8. A leading U+FEFF is kept: it
// is part of the stored value, not a byte order mark. Qt's decoder that writes into a
// given buffer is markedly slower, and a large export decodes every value of the file.
qsizetype decodeValidUtf8(QByteArrayView in, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* const end = p + in.size();
    char16_t* o = out;
    while (p < end) {
        const qsizetype length = sequenceLength(*p);
        if (length == 1) {
            *o++ = static_cast<char16_t>(*p++);
            continue;
        }
        if (length == 0 || end - p < length) return -1;
        const long code = sequenceCodePoint(p, length);
        if (code < 0) return -1;
        if (code < 0x10000) {
            *o++ = static_cast<char16_t>(code);
        } else {
            *o++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        p += length;
    }
    return o - out;
}

}  // namespace

QString SqliteStatement::columnText(int column) const {
    QString text;
    readText(column, text);
    return text;
}

void SqliteStatement::readText(int column, QString& text) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        text = QString();
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // An empty stored text stays distinct from NULL.
    if (!bytes || size == 0) {
        text = QStringLiteral("");
        return;
    }
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so `size` units are room enough.
    text.resize(size);
    const QByteArrayView utf8(bytes, size);
    qsizetype units = decodeValidUtf8(utf8, reinterpret_cast<char16_t*>(text.data()));
    if (units < 0) {
        // Bytes that are not valid UTF-8 become U+FFFD, as Qt decodes them.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        units = decoder.appendToBuffer(text.data(), utf8) - text.constData();
    }
    text.resize(units);
}

}  // namespace corvilo::data
