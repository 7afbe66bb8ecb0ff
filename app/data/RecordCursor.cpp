#include "RecordCursor.h"

#include <cerrno>
#include <functional>

#include "FileAccess.h"
#include "FileLock.h"
#include "FindCriterion.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"

namespace corvilo::data {

using platform::Result;

namespace {

constexpr const char* kColumnList = "CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK";

QByteArray findSql(int column, RecordCursor::Direction direction) {
    const QByteArray name = kContactColumns[static_cast<size_t>(column)].name.toLatin1();
    const bool forward = direction == RecordCursor::Direction::Forward;
    // COLLATE NOCASE in the query itself lets SQLite seek in the NOCASE index, and the
    // index's trailing rowid serves the range and the order.
    return "SELECT rowid FROM data WHERE " + name + " = ?1 COLLATE NOCASE AND rowid " +
           (forward ? ">=" : "<=") + " ?2 ORDER BY rowid " + (forward ? "ASC" : "DESC") +
           " LIMIT 1";
}

// UPDATE of the changed columns alone, their values bound as ?1… in column order and the
// rowid last; empty when no column changed.
QByteArray updateSql(const std::array<bool, kColumnCount>& changed) {
    QByteArray sql = "UPDATE data SET ";
    int bound = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        if (!changed[static_cast<size_t>(column)]) continue;
        if (bound++ > 0) sql += ", ";
        sql += kContactColumns[static_cast<size_t>(column)].name.toLatin1() + " = ?" +
               QByteArray::number(bound);
    }
    if (bound == 0) return {};
    return sql + " WHERE rowid = ?" + QByteArray::number(bound + 1);
}

QString openFailureReason(int code, int systemErrno) {
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return QStringLiteral("這個檔案不是有效的資料庫。");
        case SQLITE_CORRUPT:
            return QStringLiteral("資料庫已損毀。");
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            if (systemErrno == EACCES || systemErrno == EPERM)
                return QStringLiteral("沒有讀取這個檔案的權限。");
            if (systemErrno == EISDIR) return QStringLiteral("這是一個資料夾,不是檔案。");
            if (systemErrno == ENOENT) return QStringLiteral("檔案不存在。");
            return QStringLiteral("無法開啟這個檔案。");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("檔案正被其他程式使用中。");
        case SQLITE_IOERR:
            return QStringLiteral("讀取檔案時發生錯誤。");
        default:
            return QString::fromUtf8(sqlite3_errstr(code));
    }
}

// A read transaction held for the life of the object, when none is open yet.
class ReadSnapshot {
public:
    explicit ReadSnapshot(SqliteDatabase& db) : db_(db) {
        if (!sqlite3_get_autocommit(db_.handle())) return;
        code_ = db_.exec("BEGIN DEFERRED");
        owned_ = code_ == SQLITE_OK;
    }
    ~ReadSnapshot() {
        if (owned_) db_.exec("COMMIT");
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    int code() const { return code_; }

private:
    SqliteDatabase& db_;
    int code_ = SQLITE_OK;
    bool owned_ = false;
};

}  // namespace

struct RecordCursor::Statements {
    SqliteStatement fetch;
    SqliteStatement insert;
    SqliteStatement remove;
    std::array<SqliteStatement, kColumnCount> findForward;
    std::array<SqliteStatement, kColumnCount> findBackward;
};

RecordCursor::RecordCursor(QObject* parent) : QObject(parent) {}

RecordCursor::~RecordCursor() {
    close();
}

Result RecordCursor::open(const QString& nativePath) {
    close();
    path_ = nativePath;
    // The lock goes first and is released last: closing a descriptor of the file drops the
    // POSIX locks SQLite holds on it.
    lock_ = std::make_unique<platform::FileLock>(nativePath);
    db_ = std::make_unique<SqliteDatabase>();
    const int rc = db_->open(nativePath);
    Result result = rc == SQLITE_OK ? checkSchema() : Result::failure(openFailureReason(rc, errno));
    if (result) result = prepareStatements();
    if (result) result = loadPositions();
    if (!result) {
        close();
        Q_EMIT rowsReset();
        Q_EMIT currentChanged();
        return Result::failure(
            QStringLiteral("無法使用資料檔 %1:\n%2").arg(nativePath, result.error()));
    }
    seenDataVersion_ = dataVersion();
    identity_ = platform::FileIdentity::of(nativePath);
    position_ = map_.empty() ? 0 : 1;
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return Result::success();
}

void RecordCursor::close() {
    statements_.reset();
    db_.reset();
    lock_.reset();
    map_.clear();
    position_ = 0;
    current_ = ContactRecord();
    pending_.reset();
    seenDataVersion_ = -1;
    identity_.reset();
}

bool RecordCursor::isOpen() const {
    return statements_ != nullptr;
}

Result RecordCursor::checkSchema() {
    SqliteStatement info(db_->handle(), "SELECT name FROM pragma_table_info('data')");
    int rc = info.isValid() ? info.step() : info.prepareCode();
    int found = 0;
    while (rc == SQLITE_ROW && found < kColumnCount) {
        const QString name = info.columnText(0);
        if (name.compare(kContactColumns[static_cast<size_t>(found)].name, Qt::CaseInsensitive) !=
            0) {
            return Result::failure(
                QStringLiteral("資料表 data 的第 %1 個欄位是 %2,應該是 %3。")
                    .arg(found + 1)
                    .arg(name, kContactColumns[static_cast<size_t>(found)].name.toString()));
        }
        ++found;
        rc = info.step();
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Result::failure(openFailureReason(rc, errno));
    if (found == 0) return Result::failure(QStringLiteral("檔案中沒有資料表 data。"));
    if (found < kColumnCount) {
        return Result::failure(
            QStringLiteral("資料表 data 缺少欄位 %1。")
                .arg(kContactColumns[static_cast<size_t>(found)].name.toString()));
    }
    return Result::success();
}

Result RecordCursor::prepareStatements() {
    if (!db_->isReadOnly()) {
        // Full durability and a rollback journal that leaves no file beside the database.
        db_->exec("PRAGMA synchronous = FULL");
        db_->exec("PRAGMA journal_mode = DELETE");
        // A data file made elsewhere may lack the search indexes; make them once.
        db_->exec(
            "CREATE INDEX IF NOT EXISTS data_cname ON data (CNAME COLLATE NOCASE);"
            "CREATE INDEX IF NOT EXISTS data_ename ON data (ENAME COLLATE NOCASE);"
            "CREATE INDEX IF NOT EXISTS data_tp ON data (TP COLLATE NOCASE);"
            "CREATE INDEX IF NOT EXISTS data_email ON data (EMAIL COLLATE NOCASE);"
            "CREATE INDEX IF NOT EXISTS data_icq ON data (ICQ COLLATE NOCASE);");
    }
    auto statements = std::make_unique<Statements>();
    sqlite3* db = db_->handle();
    statements->fetch =
        SqliteStatement(db, QByteArray("SELECT ") + kColumnList + " FROM data WHERE rowid = ?1");
    statements->insert = SqliteStatement(db, QByteArray("INSERT INTO data (") + kColumnList +
                                                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    statements->remove = SqliteStatement(db, "DELETE FROM data WHERE rowid = ?1");
    bool valid =
        statements->fetch.isValid() && statements->insert.isValid() && statements->remove.isValid();
    // Every column can be found; the five searched ones are indexed.
    for (int column = 0; column < kColumnCount; ++column) {
        auto& forward = statements->findForward[static_cast<size_t>(column)];
        auto& backward = statements->findBackward[static_cast<size_t>(column)];
        forward = SqliteStatement(db, findSql(column, Direction::Forward));
        backward = SqliteStatement(db, findSql(column, Direction::Backward));
        valid = valid && forward.isValid() && backward.isValid();
    }
    if (!valid) return Result::failure(openFailureReason(sqlite3_errcode(db), errno));
    statements_ = std::move(statements);
    return Result::success();
}

Result RecordCursor::loadPositions() {
    // One read transaction, so that the count and the bounds describe the same state of a
    // file another program may be changing between them.
    ReadSnapshot snapshot(*db_);
    int rc = snapshot.code();
    if (rc != SQLITE_OK) return Result::failure(openFailureReason(rc, errno));
    const long long count = db_->queryInt64("SELECT count(*) FROM data", 0, &rc);
    if (rc != SQLITE_OK) return Result::failure(openFailureReason(rc, errno));
    const long long first = db_->queryInt64("SELECT min(rowid) FROM data", 0, &rc);
    if (rc != SQLITE_OK) return Result::failure(openFailureReason(rc, errno));
    const long long last = db_->queryInt64("SELECT max(rowid) FROM data", 0, &rc);
    if (rc != SQLITE_OK) return Result::failure(openFailureReason(rc, errno));

    // Without gaps the map is a single run, known from three indexed lookups.
    if (count == 0 || last - first + 1 == count) {
        map_.assignDense(first, count);
        return Result::success();
    }
    PositionMap map;
    SqliteStatement scan(db_->handle(), "SELECT rowid FROM data ORDER BY rowid");
    rc = scan.isValid() ? scan.step() : scan.prepareCode();
    for (; rc == SQLITE_ROW; rc = scan.step()) map.insert(scan.columnInt64(0));
    if (rc != SQLITE_DONE) return Result::failure(openFailureReason(rc, errno));
    map_ = std::move(map);
    return Result::success();
}

long long RecordCursor::dataVersion() const {
    return db_ && db_->isOpen() ? db_->queryInt64("PRAGMA data_version", -1) : -1;
}

Result RecordCursor::reloadIfChangedElsewhere() {
    if (!isOpen()) return Result::failure(QStringLiteral("資料檔沒有開啟。"));
    // Our own changes are already in the map; data_version moves only when another
    // connection has committed, and only then do the positions need reading again.
    const long long version = dataVersion();
    if (version == seenDataVersion_) return Result::success();
    Result loaded = loadPositions();
    if (loaded) seenDataVersion_ = version;
    return loaded;
}

bool RecordCursor::bof() const {
    if (isAddingNew()) return false;
    return map_.empty() || position_ < 1;
}

bool RecordCursor::eof() const {
    if (isAddingNew()) return false;
    return map_.empty() || position_ > map_.size();
}

std::optional<std::int64_t> RecordCursor::bookmark() const {
    if (isAddingNew() || bof() || eof()) return std::nullopt;
    return position_;
}

std::int64_t RecordCursor::recordCount() const {
    return map_.size();
}

Result RecordCursor::moveTo(std::int64_t position) {
    if (pending_) return Result::failure(QStringLiteral("目前有尚未存檔的資料,請先存檔或取消。"));
    position_ = position;
    Result loaded = loadCurrent();
    Q_EMIT currentChanged();
    return loaded;
}

Result RecordCursor::setBookmark(std::int64_t position) {
    if (position < 1 || position > map_.size()) {
        return Result::failure(QStringLiteral("沒有第 %1 筆資料。").arg(position));
    }
    return moveTo(position);
}

Result RecordCursor::moveFirst() {
    return moveTo(map_.empty() ? 0 : 1);
}

Result RecordCursor::moveLast() {
    return moveTo(map_.empty() ? 0 : map_.size());
}

Result RecordCursor::movePrevious() {
    if (bof()) return Result::failure(QStringLiteral("已在第一筆資料之前。"));
    return moveTo(position_ - 1);
}

Result RecordCursor::moveNext() {
    if (eof()) return Result::failure(QStringLiteral("已在最後一筆資料之後。"));
    return moveTo(position_ + 1);
}

Result RecordCursor::addNew() {
    // A file that could not be used when last read (deleted, say) may be back: try it
    // again, or the new row could not be stored however it is typed.
    if (!isOpen() && !path_.isEmpty()) open(QString(path_));
    if (!isOpen()) return Result::failure(QStringLiteral("資料檔沒有開啟。"));
    // Like a bound recordset, a pending change is stored before a new row starts.
    if (pending_ && !pending_->isNew) {
        if (Result stored = update(); !stored) return stored;
    }
    pending_ = PendingEdit{true, ContactRecord(), {}};
    Q_EMIT currentChanged();
    return Result::success();
}

Result RecordCursor::update() {
    if (!pending_) return Result::success();
    if (!isOpen()) return Result::failure(QStringLiteral("資料檔沒有開啟。"));
    if (Result writable = checkWritable(pending_->isNew ? "新增" : "修改"); !writable)
        return writable;
    Result stored = pending_->isNew ? insertPending() : updatePending();
    if (!stored) return stored;
    pending_.reset();
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return stored;
}

Result RecordCursor::insertPending() {
    SqliteStatement& insert = statements_->insert;
    const auto insertRow = [&insert](const ContactRecord& values) {
        insert.reset();
        for (int column = 0; column < kColumnCount; ++column)
            insert.bind(column + 1, values[column]);
        const int rc = insert.step();
        insert.reset();
        return rc;
    };
    if (Result fits = checkLimitsBeyondNul("新增", insertRow); !fits) return fits;
    if (insertRow(pending_->values) != SQLITE_DONE) return storeError("新增");
    const PositionMap::RowId rowid = sqlite3_last_insert_rowid(db_->handle());
    map_.insert(rowid);
    position_ = map_.positionOf(rowid).value_or(map_.size());
    return Result::success();
}

Result RecordCursor::updatePending() {
    const auto rowid = map_.rowidAt(position_);
    if (!rowid) return Result::failure(QStringLiteral("沒有目前的資料列。"));
    // Only the columns the user changed are written: a value another program stored in a
    // form we cannot show faithfully stays as it is unless it is edited.
    const QByteArray sql = updateSql(pending_->changed);
    if (sql.isEmpty()) return Result::success();

    return changeStoredRow(*rowid, "修改", GoneRow::Refuse, [&]() -> Result {
        SqliteStatement statement(db_->handle(), sql);
        if (!statement.isValid()) return storeError("修改");
        const auto updateRow = [&](const ContactRecord& values) {
            statement.reset();
            int index = 0;
            for (int column = 0; column < kColumnCount; ++column) {
                if (pending_->changed[static_cast<size_t>(column)])
                    statement.bind(++index, values[column]);
            }
            statement.bind(index + 1, static_cast<std::int64_t>(*rowid));
            return statement.step();
        };
        if (Result fits = checkLimitsBeyondNul("修改", updateRow); !fits) return fits;
        if (updateRow(pending_->values) != SQLITE_DONE) return storeError("修改");
        return Result::success();
    });
}

Result RecordCursor::checkLimitsBeyondNul(const char* what,
                                          const std::function<int(const ContactRecord&)>& write) {
    // SQLite's length() counts only up to a U+0000, so the file's length limits would let
    // any text pass behind one. Such a row is first written with each U+0000 read as a
    // blank, to hear what the limits say, and that write is undone.
    ContactRecord blanked = pending_->values;
    bool holdsNul = false;
    for (QString& value : blanked.values) {
        if (!value.contains(QChar(u'\0'))) continue;
        holdsNul = true;
        value.replace(QChar(u'\0'), QChar(u' '));
    }
    if (!holdsNul) return Result::success();
    if (db_->exec("SAVEPOINT limits") != SQLITE_OK) return storeError(what);
    const int rc = write(blanked);
    Result outcome = rc == SQLITE_DONE ? Result::success() : storeError(what);
    db_->exec("ROLLBACK TO limits");
    db_->exec("RELEASE limits");
    return outcome;
}

Result RecordCursor::changeStoredRow(PositionMap::RowId rowid, const char* what, GoneRow gone,
                                     const std::function<Result()>& change) {
    // Another instance may have changed or deleted the row since it was read, or deleted
    // it and stored a new contact under the same rowid; writing by rowid alone would then
    // overwrite that contact. So the row is checked and changed in one write transaction.
    if (db_->exec("BEGIN IMMEDIATE") != SQLITE_OK) return storeError(what);
    StoredRow stored = storedRow(rowid);
    Result result = Result::success();
    if (stored.error) {
        result = storeError(what);
    } else if (!stored.record) {
        if (gone == GoneRow::Refuse) {
            result = Result::failure(QStringLiteral("這筆資料已被其他程式刪除,這項變更沒有寫入。"));
        }
    } else if (*stored.record != current_) {
        result = Result::failure(
            QStringLiteral("這筆資料已被其他程式修改,這項變更沒有寫入;請重新讀取後再試。"));
    } else {
        result = change();
    }
    if (result && db_->exec("COMMIT") != SQLITE_OK) result = storeError(what);
    if (!sqlite3_get_autocommit(db_->handle())) db_->exec("ROLLBACK");
    return result;
}

RecordCursor::StoredRow RecordCursor::storedRow(PositionMap::RowId rowid) const {
    SqliteStatement& fetch = statements_->fetch;
    fetch.reset();
    fetch.bind(1, static_cast<std::int64_t>(rowid));
    StoredRow stored;
    const int rc = fetch.step();
    if (rc == SQLITE_ROW) {
        stored.record.emplace();
        for (int column = 0; column < kColumnCount; ++column)
            (*stored.record)[column] = fetch.columnText(column);
    }
    stored.error = rc != SQLITE_ROW && rc != SQLITE_DONE;
    fetch.reset();
    return stored;
}

Result RecordCursor::cancel() {
    return Result::success();
}

Result RecordCursor::deleteCurrent() {
    if (!isOpen()) return Result::failure(QStringLiteral("資料檔沒有開啟。"));
    if (isAddingNew() || bof() || eof())
        return Result::failure(QStringLiteral("沒有目前的資料列。"));
    if (Result writable = checkWritable("刪除"); !writable) return writable;
    const PositionMap::RowId rowid = *map_.rowidAt(position_);
    // A row another instance deleted already is simply gone; one it changed is kept.
    Result removed = changeStoredRow(rowid, "刪除", GoneRow::Done, [&]() -> Result {
        SqliteStatement& remove = statements_->remove;
        remove.reset();
        remove.bind(1, static_cast<std::int64_t>(rowid));
        const int rc = remove.step();
        remove.reset();
        return rc == SQLITE_DONE ? Result::success() : storeError("刪除");
    });
    if (!removed) return removed;
    pending_.reset();
    map_.removeAt(position_);
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return Result::success();
}

Result RecordCursor::requery() {
    pending_.reset();
    if (!path_.isEmpty() && (!isOpen() || !checkFileStillThere())) return open(QString(path_));
    Result reloaded = reloadIfChangedElsewhere();
    position_ = map_.empty() ? 0 : 1;
    loadCurrent();
    Q_EMIT rowsReset();
    Q_EMIT currentChanged();
    return reloaded;
}

Result RecordCursor::refresh() {
    return requery();
}

Result RecordCursor::find(const QString& criterion, Direction direction) {
    const auto parsed = FindCriterion::parse(criterion);
    if (!parsed) return Result::failure(QStringLiteral("搜尋條件無效:%1").arg(criterion));
    if (!isOpen()) return Result::failure(QStringLiteral("資料檔沒有開啟。"));
    if (pending_) return Result::failure(QStringLiteral("目前有尚未存檔的資料,請先存檔或取消。"));

    const bool forward = direction == Direction::Forward;
    std::optional<PositionMap::RowId> from;
    if (map_.empty()) {
        from.reset();
    } else if (position_ < 1) {
        if (forward) from = map_.rowidAt(1);
    } else if (position_ > map_.size()) {
        if (!forward) from = map_.rowidAt(map_.size());
    } else {
        from = map_.rowidAt(position_);
    }
    std::optional<std::int64_t> found;
    if (from) {
        if (Result searched = findFrom(parsed->column, parsed->value, direction, *from, found);
            !searched) {
            return searched;
        }
    }
    return moveTo(found ? *found : (forward ? map_.size() + 1 : 0));
}

Result RecordCursor::findFrom(int column, const QString& value, Direction direction,
                              PositionMap::RowId from, std::optional<std::int64_t>& found) const {
    auto& statements =
        direction == Direction::Forward ? statements_->findForward : statements_->findBackward;
    SqliteStatement& find = statements[static_cast<size_t>(column)];
    find.reset();
    find.bind(1, value);
    find.bind(2, static_cast<std::int64_t>(from));
    const int rc = find.step();
    // A row another program added since the last reload has no position yet; it is found
    // after the next Requery.
    if (rc == SQLITE_ROW) found = map_.positionOf(find.columnInt64(0));
    find.reset();
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Result::success() : storeError("搜尋");
}

QString RecordCursor::value(int column) const {
    if (column < 0 || column >= kColumnCount) return QString();
    return pending_ ? pending_->values[column] : current_[column];
}

Result RecordCursor::setValue(int column, const QString& text) {
    if (column < 0 || column >= kColumnCount)
        return Result::failure(QStringLiteral("沒有這個欄位。"));
    if (!pending_) {
        if (bof() || eof()) return Result::failure(QStringLiteral("沒有目前的資料列。"));
        pending_ = PendingEdit{false, current_, {}};
    }
    pending_->values[column] = text;
    pending_->changed[static_cast<size_t>(column)] = true;
    return Result::success();
}

std::optional<ContactRecord> RecordCursor::rowAt(std::int64_t position) const {
    const auto rowid = map_.rowidAt(position);
    if (!rowid || !isOpen()) return std::nullopt;
    if (position == position_) return current_;
    return fetch(*rowid);
}

std::optional<ContactRecord> RecordCursor::fetch(PositionMap::RowId rowid) const {
    return storedRow(rowid).record;
}

Result RecordCursor::loadCurrent() {
    const auto rowid = map_.rowidAt(position_);
    if (!rowid || !isOpen()) {
        current_ = ContactRecord();
        return Result::success();
    }
    const StoredRow stored = storedRow(*rowid);
    current_ = stored.record.value_or(ContactRecord());
    return stored.error ? storeError("讀取") : Result::success();
}

Result RecordCursor::checkFileStillThere() const {
    if (platform::FileIdentity::of(path_) == identity_) return Result::success();
    // Writing on would go into a file that is no longer reachable by its name: refuse.
    return Result::failure(
        QStringLiteral("資料檔 %1 已被刪除或取代,這項變更沒有寫入。").arg(path_));
}

Result RecordCursor::checkWritable(const char* what) const {
    if (Result there = checkFileStillThere(); !there) return there;
    // A write SQLite starts into a file that refuses it leaves a journal it cannot roll
    // back, and every later read fails until the file can be written again. Asking first
    // keeps the file readable meanwhile.
    if (platform::FileAccess::canWrite(path_)) return Result::success();
    return Result::failure(
        QStringLiteral("資料庫無法%1這筆資料:資料檔 %2 目前不能寫入(唯讀或沒有權限)。")
            .arg(QString::fromUtf8(what), path_));
}

Result RecordCursor::storeError(const char* what) const {
    return Result::failure(QStringLiteral("資料庫無法%1這筆資料:%2")
                               .arg(QString::fromUtf8(what), db_ ? db_->lastError() : QString()));
}

}  // namespace corvilo::data
