#include "JetDatabase.h"

#include <mdbtools.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "JetHeader.h"
#include "StandardErrorCapture.h"

namespace corvilo::exchange {

namespace {

using platform::StandardErrorCapture;

constexpr size_t kBindSize = size_t{256} * 1024;  // a memo of 65,535 characters in UTF-8
// Access allows 255 columns in a table; a definition claiming more is damaged (a column
// chain that runs into itself), and each column would take a buffer of kBindSize.
constexpr unsigned int kMaxColumns = 255;

// An Access date (days since 1899-12-30, the fraction the time of day) as yyyy-mm-dd,
// counted by us: libmdb turns dates outside its own range into "1900-01-00". A date
// Access cannot hold is nothing.
std::optional<QString> accessDate(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 4.0e6) return std::nullopt;
    // The day Access counts from, and the first and last it can hold.
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::trunc(days)));
    if (date < QDate(100, 1, 1) || date > QDate(9999, 12, 31)) return std::nullopt;
    return date.toString(Qt::ISODate);
}

// A table definition, freed on scope exit.
struct TableDef {
    explicit TableDef(MdbTableDef* definition) : table(definition) {}
    ~TableDef() {
        if (table) mdb_free_tabledef(table);
    }
    TableDef(const TableDef&) = delete;
    TableDef& operator=(const TableDef&) = delete;
    MdbTableDef* table;
};

// libmdb takes a Jet 3 file's code page from the environment when it opens the file.
class Jet3CodePage {
public:
    explicit Jet3CodePage(const QString& codePage) {
        if (const char* old = std::getenv("MDB_JET3_CHARSET")) old_ = old;
        setenv("MDB_JET3_CHARSET", codePage.toLatin1().constData(), 1);
    }
    ~Jet3CodePage() {
        if (old_.isNull())
            unsetenv("MDB_JET3_CHARSET");
        else
            setenv("MDB_JET3_CHARSET", old_.constData(), 1);
    }
    Jet3CodePage(const Jet3CodePage&) = delete;
    Jet3CodePage& operator=(const Jet3CodePage&) = delete;

private:
    QByteArray old_;
};

// What libmdb printed, as a note for our own message: its lines (each once), in brackets
// after what we say; nothing when it printed nothing.
QString libraryNote(const QByteArray& printed) {
    QStringList lines;
    for (const QByteArray& line : printed.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (!text.isEmpty() && !lines.contains(text)) lines.append(text);
    }
    if (lines.isEmpty()) return {};
    constexpr qsizetype kNoteLength = 300;
    QString note = lines.join(QStringLiteral("; "));
    if (note.size() > kNoteLength) note = note.first(kNoteLength) + u'…';
    return QStringLiteral("(mdbtools:%1)").arg(note);
}

// The texts libmdb left in the bound buffers, in column order.
void boundTexts(const std::vector<std::vector<char>>& buffers, const std::vector<int>& lengths,
                QStringList& row) {
    row.clear();
    for (size_t i = 0; i < buffers.size(); ++i) {
        const int length = std::clamp(lengths[i], 0, static_cast<int>(kBindSize));
        row.append(QString::fromUtf8(buffers[i].data(), length));
    }
}

}  // namespace

struct JetDatabase::Handle {
    MdbHandle* mdb = nullptr;
    Handle() = default;
    ~Handle() {
        if (mdb) mdb_close(mdb);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The table's definition and columns; nothing when libmdb cannot read them, with what
    // it printed on the way in `*printed`.
    MdbTableDef* table(const QString& name, QByteArray* printed = nullptr,
                       bool* tooManyColumns = nullptr) const {
        QByteArray utf8 = name.toUtf8();
        MdbTableDef* table = nullptr;
        bool tooMany = false;
        const QByteArray text = StandardErrorCapture::capture([&] {
            table = mdb_read_table_by_name(mdb, utf8.data(), MDB_TABLE);
            tooMany = table && table->num_cols > kMaxColumns;
            if (table && (tooMany || !mdb_read_columns(table))) {
                mdb_free_tabledef(table);
                table = nullptr;
            }
        });
        if (printed) *printed = text;
        if (tooManyColumns) *tooManyColumns = tooMany;
        return table;
    }

    bool isJet3() const { return mdb->f->jet_version == MDB_VER_JET3; }
};

JetDatabase::JetDatabase(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
JetDatabase::~JetDatabase() = default;

// Why the file cannot be read as it stands, from its first page: empty for none.
QString JetDatabase::refusal(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("找不到檔案「%1」").arg(path);
    if (!info.isFile())
        return QStringLiteral("「%1」不是一般檔案,無法當作 Access 資料庫讀取").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray firstPage = file.read(4096);
    const JetHeader header(firstPage);
    if (header.isEncrypted()) {
        return QStringLiteral(
                   "「%1」受密碼保護(以資料庫密碼加密),無法匯入;"
                   "請先在 Access 中解密資料庫(檔案 > 資訊 > 解密資料庫)再匯入")
            .arg(path);
    }
    if (header.hasPassword()) {
        return QStringLiteral(
                   "「%1」受密碼保護(設有資料庫密碼),無法匯入;"
                   "請先在 Access 中移除資料庫密碼再匯入")
            .arg(path);
    }
    return {};
}

std::unique_ptr<JetDatabase> JetDatabase::open(const QString& path, const QString& codePage,
                                               QString* error) {
    if (const QString refused = refusal(path); !refused.isEmpty()) {
        *error = refused;
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    QByteArray printed = StandardErrorCapture::capture([&] {
        const Jet3CodePage charset(codePage);
        handle->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    });
    if (!handle->mdb) {
        *error = QStringLiteral("「%1」不是 Access 資料庫,或檔案已損壞").arg(path) +
                 libraryNote(printed);
        return nullptr;
    }
    mdb_set_bind_size(handle->mdb, kBindSize);
    mdb_set_date_fmt(handle->mdb, "%Y-%m-%d");
    bool catalog = false;
    printed += StandardErrorCapture::capture(
        [&] { catalog = mdb_read_catalog(handle->mdb, MDB_TABLE) != nullptr; });
    if (!catalog) {
        *error = QStringLiteral("無法讀取「%1」的資料表清單,檔案可能已損壞").arg(path) +
                 libraryNote(printed);
        return nullptr;
    }
    return std::unique_ptr<JetDatabase>(new JetDatabase(std::move(handle)));
}

QStringList JetDatabase::tables() const {
    QStringList names;
    for (unsigned int i = 0; i < handle_->mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle_->mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
            names.append(QString::fromUtf8(entry->object_name));
    }
    return names;
}

platform::Result JetDatabase::columns(const QString& table, QStringList* names) const {
    QByteArray printed;
    bool tooMany = false;
    const TableDef definition(handle_->table(table, &printed, &tooMany));
    if (!definition.table) return missingTable(table, printed, tooMany);
    names->clear();
    for (unsigned int i = 0; i < definition.table->num_cols; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(definition.table->columns, i));
        names->append(QString::fromUtf8(column->name));
    }
    return platform::Result::success();
}

// A table libmdb could not read: damaged where libmdb said why, else not in the file.
platform::Result JetDatabase::missingTable(const QString& table, const QByteArray& printed,
                                           bool tooManyColumns) const {
    if (tooManyColumns) {
        return platform::Result::failure(
            QStringLiteral("資料表「%1」的定義說它有超過 %2 個欄位(Access 最多 %2 個),"
                           "檔案已損壞,無法讀取")
                .arg(table)
                .arg(kMaxColumns));
    }
    if (!printed.trimmed().isEmpty()) {
        return platform::Result::failure(
            QStringLiteral("無法讀取資料表「%1」,檔案可能已損壞").arg(table) +
            libraryNote(printed));
    }
    // An Access 97 file keeps its names in the code page of the Windows that wrote it: read
    // in another one, a Western name such as "Umsätze" is listed garbled and cannot be
    // found as typed.
    const QString codePageHint =
        handle_->isJet3() ? QStringLiteral(
                                ";Access 97 檔的名稱依 --encoding 的字碼頁讀取(預設 CP950),"
                                "西歐文字的檔案請用 --encoding cp1252")
                          : QString();
    return platform::Result::failure(
        QStringLiteral("資料庫裡沒有資料表「%1」;有的資料表是:%2%3")
            .arg(table, tables().join(QStringLiteral("、")), codePageHint));
}

qint64 JetDatabase::rowCount(const QString& table) const {
    const TableDef definition(handle_->table(table));
    return definition.table ? definition.table->num_rows : 0;
}

platform::Result JetDatabase::readRows(const QString& table,
                                       const std::function<bool(const QStringList&)>& onRow) const {
    QByteArray printed;
    bool tooMany = false;
    const TableDef definition(handle_->table(table, &printed, &tooMany));
    if (!definition.table) return missingTable(table, printed, tooMany);
    const unsigned int count = definition.table->num_cols;
    std::vector<std::vector<char>> buffers(count, std::vector<char>(kBindSize + 1));
    std::vector<int> lengths(count, 0);
    for (unsigned int i = 0; i < count; ++i)
        mdb_bind_column(definition.table, static_cast<int>(i + 1), buffers[i].data(), &lengths[i]);
    // libmdb reads on past a fault as far as it can, and only prints it: any text it
    // prints while reading rows means the rows may be wrong, so the read fails.
    printed = StandardErrorCapture::capture([&] { mdb_rewind_table(definition.table); });
    QStringList row;
    for (qint64 number = 1;; ++number) {
        bool fetched = false;
        printed +=
            StandardErrorCapture::capture([&] { fetched = mdb_fetch_row(definition.table) != 0; });
        if (!printed.trimmed().isEmpty()) {
            return platform::Result::failure(
                QStringLiteral("讀取資料表「%1」的第 %2 列時出錯,檔案可能已損壞")
                    .arg(table)
                    .arg(number) +
                libraryNote(printed));
        }
        if (!fetched) break;
        boundTexts(buffers, lengths, row);
        if (const QString bad = readDates(definition.table, row); !bad.isEmpty()) {
            return platform::Result::failure(
                QStringLiteral(
                    "資料表「%1」第 %2 列的「%3」欄不是 Access 能存的日期,檔案可能已損壞")
                    .arg(table)
                    .arg(number)
                    .arg(bad));
        }
        if (!onRow(row)) break;
    }
    return platform::Result::success();
}

// The dates of the row just fetched, from their stored value rather than libmdb's text;
// the name of a column whose value is no date Access can hold, else empty.
QString JetDatabase::readDates(::S_MdbTableDef* table, QStringList& row) const {
    for (unsigned int i = 0; i < table->num_cols; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        if (column->col_type != MDB_DATETIME || row[i].isEmpty()) continue;
        if (column->cur_value_len != 8 || column->cur_value_start < 0 ||
            column->cur_value_start + 8 > static_cast<int>(sizeof(handle_->mdb->pg_buf)))
            return QString::fromUtf8(column->name);
        const std::optional<QString> date =
            accessDate(mdb_get_double(handle_->mdb->pg_buf, column->cur_value_start));
        if (!date) return QString::fromUtf8(column->name);
        row[i] = *date;
    }
    return {};
}

}  // namespace corvilo::exchange
