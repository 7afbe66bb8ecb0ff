// CorviloExchange at scale: import of 100,000 vCards and export of 1,000,000 contacts,
// each against a plain SQLite loop over the same rows in the same run, with the peak
// memory of each, to show that neither grows with the file; and the import of realistic
// cards (two phones and e-mail addresses, an address, a company, a note; names repeating
// as in a real book) against the plain loop of the very rows and kept cards it stored,
// the two run in turns in each round.
//   bench_exchange [--import-rows=N] [--export-rows=N] [--realistic-rows=N] [--repeat=N]
//                  [--realistic-only=1]
// The million-card case: --realistic-rows=1000000 --realistic-only=1 --repeat=3.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "ContactStore.h"
#include "ExportJob.h"
#include "ImportJob.h"
#include "LargeWriteCache.h"
#include "SearchIndexes.h"
#include "VCardCodec.h"
#include "VCardFileSource.h"

using namespace corvilo;
using Clock = std::chrono::steady_clock;

namespace {

int option(int argc, char** argv, const char* name, int fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) == 0) return std::stoi(argument.substr(prefix.size()));
    }
    return fallback;
}

// The process's peak resident memory since the last reset, in KiB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The machine's load over the last minute, which the ratios of a shared machine depend on.
std::string loadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    std::string lastMinute;
    loadavg >> lastMinute;
    return lastMinute;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Measure {
    std::vector<double> seconds;
    long peakGrowthKiB = 0;
    double median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

// Runs `work` `repeat` times after `prepare`, timing only `work`.
Measure measure(int repeat, const std::function<void()>& prepare,
                const std::function<bool()>& work) {
    Measure result;
    for (int i = 0; i < repeat; ++i) {
        prepare();
        resetPeak();
        const long before = peakKiB();
        const auto start = Clock::now();
        if (!work()) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        result.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        result.peakGrowthKiB = std::max(result.peakGrowthKiB, peakKiB() - before);
    }
    return result;
}

QString emptyDataFile(const QString& path) {
    QFile::remove(path);
    bench::BenchDatabase::makeAt(path, 0);
    return path;
}

// What the plain insert loop does besides inserting, to show what each measure is worth
// on its own.
enum class PlainLoop {
    AsIs,                 // the baseline: SQLite's default page cache, every index kept
    LargeCache,           // the import's bounded page cache for the transaction
    LargeCacheIndexAfter  // that, and the search indexes built once after the rows (which
                          // the import does not: it keeps them while its reading thread
                          // makes the next contacts, which costs less than a rebuild after)
};

bool execAll(sqlite3* db, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    }
    return true;
}

// The same rows inserted with prepared statements in one transaction.
bool plainInsertLoop(const QString& path, int rows, PlainLoop loop = PlainLoop::AsIs) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (loop != PlainLoop::AsIs) {
        const std::string cache =
            "PRAGMA cache_size=-" + std::to_string(data::LargeWriteCache::kKiB);
        sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
    }
    // All search indexes but the one the import's duplicate lookup seeks in for these rows,
    // the telephone's, are dropped and made again after the rows.
    std::vector<std::string> dropped;
    std::vector<std::string> remade;
    if (loop == PlainLoop::LargeCacheIndexAfter) {
        for (const data::SearchIndex& index : data::kSearchIndexes) {
            if (index.column == data::kTp) continue;
            dropped.push_back(std::string("DROP INDEX ") + index.name);
            remade.push_back(data::createSearchIndexSql(index).toStdString());
        }
        if (!execAll(db, dropped)) return false;
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO data VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)", -1, &insert,
                       nullptr);
    for (int r = 1; r <= rows; ++r) {
        const data::ContactRecord contact = bench::BenchDatabase::contact(r, rows);
        std::vector<QByteArray> texts;
        for (int c = 0; c < data::kColumnCount; ++c) {
            texts.push_back(contact[c].toUtf8());
            sqlite3_bind_text(insert, c + 1, texts.back().constData(),
                              static_cast<int>(texts.back().size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bool ok = execAll(db, remade);
    ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

// The baseline: every row read with a prepared statement.
bool plainReadLoop(const QString& path, qint64* bytes) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM data ORDER BY rowid", -1, &select, nullptr);
    *bytes = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < data::kColumnCount; ++c) *bytes += sqlite3_column_bytes(select, c);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return true;
}

// Imports the vCard file `cards` into `dataFile`; true when the import counts `imported`
// new contacts and `duplicates` found already stored.
bool importCards(const QString& dataFile, const QString& cards, int imported, int duplicates) {
    data::ContactStore store;
    if (!store.open(dataFile)) return false;
    exchange::VCardFileSource source(cards, exchange::TextEncoding::big5());
    exchange::ImportJob job(store, source, {});
    exchange::ImportSummary summary;
    return job.run(summary).ok() && summary.imported == imported &&
           summary.duplicates == duplicates;
}

// Exports all `rows` contacts of `dataFile` to `outFile`.
bool exportContacts(const QString& dataFile, const QString& outFile, exchange::ExportFormat format,
                    int rows) {
    data::ContactStore store;
    if (!store.open(dataFile)) return false;
    exchange::ExportOptions options;
    options.format = format;
    exchange::ExportJob job(store, outFile, options);
    qint64 written = 0;
    return job.run(&written).ok() && written == rows;
}

// Our own cards of the benchmark's first `rows` contacts, written to `path`.
bool writeCards(const QString& path, int rows) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    for (int r = 1; r <= rows; ++r)
        out.write(exchange::writeCard(bench::BenchDatabase::contact(r, rows),
                                      QStringLiteral("urn:uuid:%1").arg(r),
                                      exchange::VCardVersion::V30));
    return true;
}

struct Row {
    const char* what;
    int rows;
    Measure measured;
    double baseline;  // the median each ratio divides by
};

void printRow(const Row& row) {
    const double median = row.measured.median();
    std::printf("| %-38s | %9d | %9.3f s | %6.2f | %8ld KiB |\n", row.what, row.rows, median,
                row.baseline > 0 ? median / row.baseline : 0.0, row.measured.peakGrowthKiB);
}

void printTable(int repeat, double cardMegabytes, int exportRows, const std::vector<Row>& rows) {
    std::printf(
        "\nCorviloExchange, medians of %d runs (vCard file %.1f MB; export file of %d rows)\n\n",
        repeat, cardMegabytes, exportRows);
    std::printf("| %-38s | %9s | %11s | %6s | %12s |\n", "Operation", "Rows", "Median", "Ratio",
                "Peak growth");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(40, '-').c_str(), std::string(11, '-').c_str(),
                std::string(13, '-').c_str(), std::string(8, '-').c_str(),
                std::string(14, '-').c_str());
    for (const Row& row : rows) printRow(row);
    std::printf(
        "\nRatio: median / the baseline above it. Peak growth: the largest rise of the\n"
        "peak resident memory during one run.\n");
}

// The import of `rows` cards, first into an empty file and then again, beside the plain
// insert loop.
std::vector<Row> importRows(const QString& dataFile, const QString& cards, int rows, int repeat) {
    const auto empty = [&] { emptyDataFile(dataFile); };
    // The import runs before the loops with a larger cache, whose freed memory would
    // otherwise hide its own peak.
    const Measure plain = measure(repeat, empty, [&] { return plainInsertLoop(dataFile, rows); });
    const Measure imported =
        measure(repeat, empty, [&] { return importCards(dataFile, cards, rows, 0); });
    // Importing the same file again: every card is a duplicate, found through the index.
    const Measure duplicates = measure(
        repeat, [] {}, [&] { return importCards(dataFile, cards, 0, rows); });
    const Measure plainCache = measure(
        repeat, empty, [&] { return plainInsertLoop(dataFile, rows, PlainLoop::LargeCache); });
    const Measure plainIndexAfter = measure(repeat, empty, [&] {
        return plainInsertLoop(dataFile, rows, PlainLoop::LargeCacheIndexAfter);
    });
    const double baseline = plain.median();
    return {{"plain SQLite insert loop (baseline)", rows, plain, baseline},
            {"plain loop, 32 MiB page cache", rows, plainCache, baseline},
            {"plain loop, that and indexes after", rows, plainIndexAfter, baseline},
            {"import vCard 3.0", rows, imported, baseline},
            {"import again, all duplicates", rows, duplicates, baseline}};
}

// The export of a file of `rows` contacts in each format, beside the plain read loop.
std::vector<Row> exportRows(const QTemporaryDir& folder, int rows, int repeat) {
    const QString big = folder.filePath(QStringLiteral("big.mdb"));
    if (!bench::BenchDatabase::makeAt(big, rows)) return {};
    qint64 readBytes = 0;
    const Measure plain = measure(
        repeat, [] {}, [&] { return plainReadLoop(big, &readBytes); });
    std::vector<Row> table{{"plain SQLite read loop (baseline)", rows, plain, plain.median()}};
    const struct {
        const char* what;
        exchange::ExportFormat format;
        const char* file;
    } formats[] = {{"export vCard 3.0", exchange::ExportFormat::VCard30, "out3.vcf"},
                   {"export vCard 4.0", exchange::ExportFormat::VCard40, "out4.vcf"},
                   {"export CSV UTF-8", exchange::ExportFormat::Csv, "out.csv"}};
    for (const auto& format : formats) {
        const QString out = folder.filePath(QString::fromLatin1(format.file));
        table.push_back(
            {format.what, rows,
             measure(
                 repeat, [] {}, [&] { return exportContacts(big, out, format.format, rows); }),
             plain.median()});
    }
    return table;
}

// Realistic cards: a surname drawn as often as in Taiwan (a few take most), a given name
// of two characters from a small set, so that a name repeats in a big book.
QByteArray realisticCard(int r, std::mt19937& random) {
    static const char* const surnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉",
                                           "蔡", "楊", "許", "鄭", "謝", "郭", "洪", "曾"};
    static const char* const given[] = {"美", "玲", "志", "明", "淑", "芬", "家", "豪",
                                        "雅", "婷", "俊", "宏", "怡", "君", "建", "華",
                                        "佳", "慧", "文", "傑", "宗", "翰", "欣", "怡"};
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int surname = std::min(pick(16), pick(16));  // the first ones most often
    const QString family = QString::fromUtf8(surnames[surname]);
    const QString name = QString::fromUtf8(given[pick(24)]) + QString::fromUtf8(given[pick(24)]);
    const QString number = QString::number(r);
    QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    card += QStringLiteral("N:%1;%2;;;\r\nFN:%1%2\r\n").arg(family, name);
    card += QStringLiteral("ORG:%1科技股份有限公司\r\n").arg(name);
    card += QStringLiteral("TEL;TYPE=CELL:09%1\r\n").arg(10000000 + r * 7 % 90000000);
    card += QStringLiteral("TEL;TYPE=WORK:02-2%1\r\n").arg(1000000 + pick(9000000));
    card += QStringLiteral("EMAIL;TYPE=INTERNET:user%1@mail.example.tw\r\n").arg(number);
    card += QStringLiteral("EMAIL;TYPE=INTERNET:%1.work@corp.example.com\r\n").arg(number);
    card += QStringLiteral("ADR;TYPE=HOME:;;忠孝東路四段 %1 號 %2 樓;台北市;;106;台灣\r\n")
                .arg(pick(500) + 1)
                .arg(pick(20) + 1);
    card += QStringLiteral("NOTE:%1 年在同學會認識\\n喜歡登山與攝影\r\n").arg(1990 + pick(30));
    card += QStringLiteral("UID:urn:uuid:00000000-0000-4000-8000-%1\r\n")
                .arg(r, 12, 10, QLatin1Char('0'));
    card += QStringLiteral("END:VCARD\r\n");
    return card.toUtf8();
}

bool writeRealisticCards(const QString& path, int rows) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    std::mt19937 random(20270103);
    for (int r = 1; r <= rows; ++r) out.write(realisticCard(r, random));
    return true;
}

// What an import stored: the rows of `data` and the kept cards beside them, in rowid order.
struct StoredImport {
    std::vector<std::vector<QByteArray>> rows;  // nine texts each, a NULL as a null array
    std::vector<QByteArray> cards;              // the kept card of each row
};

bool readStoredImport(const QString& path, StoredImport& stored) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT data.*, contact_card.card FROM data JOIN contact_card "
                       "ON contact_card.contact = data.rowid ORDER BY data.rowid",
                       -1, &select, nullptr);
    const auto text = [&](int column) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, column));
        if (sqlite3_column_type(select, column) == SQLITE_NULL) return QByteArray();
        return QByteArray(bytes ? bytes : "", sqlite3_column_bytes(select, column));
    };
    while (sqlite3_step(select) == SQLITE_ROW) {
        std::vector<QByteArray> row;
        row.reserve(data::kColumnCount);
        for (int c = 0; c < data::kColumnCount; ++c) row.push_back(text(c));
        stored.rows.push_back(std::move(row));
        stored.cards.push_back(text(data::kColumnCount));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return !stored.rows.empty();
}

// The yardstick of the realistic import: the very rows it stored and their kept cards,
// inserted with prepared statements in one transaction, every index kept.
bool plainStoredLoop(const QString& path, const StoredImport& stored) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db,
                           "PRAGMA synchronous=FULL; BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS "
                           "contact_card (contact INTEGER PRIMARY KEY, card BLOB NOT NULL)",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* keep = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO data VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)", -1, &insert,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO contact_card (contact, card) VALUES (?1, ?2)", -1, &keep,
                       nullptr);
    for (size_t r = 0; ok && r < stored.rows.size(); ++r) {
        for (int c = 0; c < data::kColumnCount; ++c) {
            const QByteArray& value = stored.rows[r][static_cast<size_t>(c)];
            if (value.isNull())
                sqlite3_bind_null(insert, c + 1);
            else
                sqlite3_bind_text(insert, c + 1, value.constData(), static_cast<int>(value.size()),
                                  SQLITE_TRANSIENT);
        }
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        sqlite3_bind_int64(keep, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_blob(keep, 2, stored.cards[r].constData(),
                          static_cast<int>(stored.cards[r].size()), SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(keep) == SQLITE_DONE;
        sqlite3_reset(keep);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(keep);
    ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

// The realistic import into an empty file against its yardstick, the two in turns in each
// round so that the machine's load falls on both alike.
std::vector<Row> realisticRows(const QTemporaryDir& folder, int rows, int repeat) {
    const QString cards = folder.filePath(QStringLiteral("realistic.vcf"));
    const QString dataFile = folder.filePath(QStringLiteral("realistic.mdb"));
    if (!writeRealisticCards(cards, rows)) return {};
    emptyDataFile(dataFile);
    StoredImport stored;
    if (!importCards(dataFile, cards, rows, 0) || !readStoredImport(dataFile, stored) ||
        stored.rows.size() != static_cast<size_t>(rows))
        return {};
    const auto empty = [&] { emptyDataFile(dataFile); };
    Measure plain;
    Measure imported;
    for (int round = 0; round < repeat; ++round) {
        const Measure plainRound =
            measure(1, empty, [&] { return plainStoredLoop(dataFile, stored); });
        const Measure importRound =
            measure(1, empty, [&] { return importCards(dataFile, cards, rows, 0); });
        plain.seconds.push_back(plainRound.seconds.front());
        imported.seconds.push_back(importRound.seconds.front());
        plain.peakGrowthKiB = std::max(plain.peakGrowthKiB, plainRound.peakGrowthKiB);
        imported.peakGrowthKiB = std::max(imported.peakGrowthKiB, importRound.peakGrowthKiB);
        std::printf("realistic round %d: plain %.3f s, import %.3f s (%.2fx), load %s\n", round + 1,
                    plainRound.seconds.front(), importRound.seconds.front(),
                    importRound.seconds.front() / plainRound.seconds.front(),
                    loadAverage().c_str());
        std::fflush(stdout);
    }
    // Again into the full file: every card a duplicate of a stored row.
    const Measure duplicates = measure(
        std::min(repeat, 3), [] {}, [&] { return importCards(dataFile, cards, 0, rows); });
    return {{"plain loop of the rows and cards stored", rows, plain, plain.median()},
            {"import realistic vCard 3.0", rows, imported, plain.median()},
            {"that again, all duplicates", rows, duplicates, plain.median()}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int importCount = option(argc, argv, "import-rows", 100000);
    const int exportCount = option(argc, argv, "export-rows", 1000000);
    const int realisticCount = option(argc, argv, "realistic-rows", 100000);
    const int repeat = std::max(1, option(argc, argv, "repeat", 3));
    QTemporaryDir folder;
    const std::vector<Row> realistic = realisticRows(folder, realisticCount, repeat);
    if (realistic.empty()) return 1;
    if (option(argc, argv, "realistic-only", 0) != 0) {
        printTable(repeat, 0, 0, realistic);
        return 0;
    }
    const QString cards = folder.filePath(QStringLiteral("contacts.vcf"));
    if (!writeCards(cards, importCount)) return 1;
    std::vector<Row> table =
        importRows(folder.filePath(QStringLiteral("data.mdb")), cards, importCount, repeat);
    const std::vector<Row> exported = exportRows(folder, exportCount, repeat);
    if (exported.empty()) return 1;
    table.insert(table.end(), exported.begin(), exported.end());
    table.insert(table.end(), realistic.begin(), realistic.end());
    printTable(repeat, static_cast<double>(QFileInfo(cards).size()) / 1e6, exportCount, table);
    return 0;
}
