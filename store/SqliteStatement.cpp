#include "SqliteStatement.h"

#include <sqlite3.h>

#include <QStringDecoder>
#include <utility>

#include "Utf8.h"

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

// The bound texts move along: their memory stays where SQLite was told it is.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      prepareCode_(std::exchange(other.prepareCode_, SQLITE_MISUSE)),
      texts_(std::move(other.texts_)),
      spare_(std::move(other.spare_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        prepareCode_ = std::exchange(other.prepareCode_, SQLITE_MISUSE);
        texts_ = std::move(other.texts_);
        spare_ = std::move(other.spare_);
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
    // The text goes into the spare memory first: SQLite refuses a binding to a statement
    // that has run and not been reset, or to an index it does not have, and then keeps
    // reading the memory of the binding before, which must stay as it is.
    if (!Utf8::encodeValid(text, spare_)) spare_ = text.toUtf8();  // as Qt writes a lone surrogate
    const int rc =
        sqlite3_bind_text64(stmt_, index, spare_.constData(),
                            static_cast<sqlite3_uint64>(spare_.size()), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) return;
    // SQLite now reads the spare memory, untouched until this parameter is bound again, and
    // the memory of the binding before becomes the spare.
    const auto slot = static_cast<size_t>(index);
    if (texts_.size() <= slot) texts_.resize(slot + 1);
    std::swap(texts_[slot], spare_);
}

int SqliteStatement::step() {
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

void SqliteStatement::bindBlob(int index, const QByteArray& bytes) {
    if (stmt_) {
        sqlite3_bind_blob64(stmt_, index, bytes.constData(),
                            static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
    }
}

QByteArray SqliteStatement::columnBlob(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return bytes ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray();
}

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
    qsizetype units = Utf8::decodeValid(utf8, reinterpret_cast<char16_t*>(text.data()));
    if (units < 0) {
        // Bytes that are not valid UTF-8 become U+FFFD, as Qt decodes them.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        units = decoder.appendToBuffer(text.data(), utf8) - text.constData();
    }
    text.resize(units);
}

}  // namespace corvilo::data
