#include "JetDatabase.h"

#include <mdbtools.h>

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <vector>

#include "JetHeader.h"

namespace corvilo::exchange {

namespace {

constexpr size_t kBindSize = size_t{256} * 1024;  // a memo of 65,535 characters in UTF-8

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

}  // namespace

struct JetDatabase::Handle {
    MdbHandle* mdb = nullptr;
    Handle() = default;
    ~Handle() {
        if (mdb) mdb_close(mdb);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    MdbTableDef* table(const QString& name) const {
        QByteArray utf8 = name.toUtf8();
        MdbTableDef* table = mdb_read_table_by_name(mdb, utf8.data(), MDB_TABLE);
        if (table && !mdb_read_columns(table)) {
            mdb_free_tabledef(table);
            return nullptr;
        }
        return table;
    }
};

JetDatabase::JetDatabase(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
JetDatabase::~JetDatabase() = default;

std::unique_ptr<JetDatabase> JetDatabase::open(const QString& path, const QString& codePage,
                                               QString* error) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("找不到檔案「%1」").arg(path);
        return nullptr;
    }
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        const QByteArray firstPage = file.read(4096);
        const JetHeader header(firstPage);
        if (header.isEncrypted()) {
            *error = QStringLiteral(
                         "「%1」受密碼保護(以資料庫密碼加密),無法匯入;"
                         "請先在 Access 中解密資料庫(檔案 > 資訊 > 解密資料庫)再匯入")
                         .arg(path);
            return nullptr;
        }
        if (header.hasPassword()) {
            *error = QStringLiteral(
                         "「%1」受密碼保護(設有資料庫密碼),無法匯入;"
                         "請先在 Access 中移除資料庫密碼再匯入")
                         .arg(path);
            return nullptr;
        }
    }
    auto handle = std::make_unique<Handle>();
    {
        const Jet3CodePage charset(codePage);
        handle->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    }
    if (!handle->mdb) {
        *error = QStringLiteral("「%1」不是 Access 資料庫,或檔案已損壞").arg(path);
        return nullptr;
    }
    mdb_set_bind_size(handle->mdb, kBindSize);
    mdb_set_date_fmt(handle->mdb, "%Y-%m-%d");
    if (!mdb_read_catalog(handle->mdb, MDB_TABLE)) {
        *error = QStringLiteral("無法讀取「%1」的資料表清單,檔案可能已損壞").arg(path);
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
    const TableDef definition(handle_->table(table));
    if (!definition.table) {
        return platform::Result::failure(QStringLiteral("資料庫裡沒有資料表「%1」;有的資料表是:%2")
                                             .arg(table, tables().join(QStringLiteral("、"))));
    }
    names->clear();
    for (unsigned int i = 0; i < definition.table->num_cols; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(definition.table->columns, i));
        names->append(QString::fromUtf8(column->name));
    }
    return platform::Result::success();
}

qint64 JetDatabase::rowCount(const QString& table) const {
    const TableDef definition(handle_->table(table));
    return definition.table ? definition.table->num_rows : 0;
}

platform::Result JetDatabase::readRows(const QString& table,
                                       const std::function<bool(const QStringList&)>& onRow) const {
    const TableDef definition(handle_->table(table));
    if (!definition.table) {
        return platform::Result::failure(QStringLiteral("資料庫裡沒有資料表「%1」").arg(table));
    }
    const unsigned int count = definition.table->num_cols;
    std::vector<std::vector<char>> buffers(count, std::vector<char>(kBindSize + 1));
    std::vector<int> lengths(count, 0);
    for (unsigned int i = 0; i < count; ++i)
        mdb_bind_column(definition.table, static_cast<int>(i + 1), buffers[i].data(), &lengths[i]);
    mdb_rewind_table(definition.table);
    QStringList row;
    while (mdb_fetch_row(definition.table)) {
        row.clear();
        for (unsigned int i = 0; i < count; ++i) {
            const int length = std::clamp(lengths[i], 0, static_cast<int>(kBindSize));
            row.append(QString::fromUtf8(buffers[i].data(), length));
        }
        if (!onRow(row)) break;
    }
    return platform::Result::success();
}

}  // namespace corvilo::exchange
