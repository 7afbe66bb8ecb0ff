// CorviloExchange at scale: import of 100,000 vCards and export of 1,000,000 contacts,
// each against a plain SQLite loop over the same rows in the same run, with the peak
// memory of each, to show that neither grows with the file.
//   bench_exchange [--import-rows=N] [--export-rows=N] [--repeat=N]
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
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "ContactStore.h"
#include "ExportJob.h"
#include "ImportJob.h"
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

// The baseline: the same rows inserted with prepared statements in one transaction.
bool plainInsertLoop(const QString& path, int rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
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
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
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

void printRow(const char* what, int rows, const Measure& measured, double baseline) {
    std::printf("| %-38s | %9d | %9.3f s | %6.2f | %8ld KiB |\n", what, rows, measured.median(),
                baseline > 0 ? measured.median() / baseline : 0.0, measured.peakGrowthKiB);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int importRows = option(argc, argv, "import-rows", 100000);
    const int exportRows = option(argc, argv, "export-rows", 1000000);
    const int repeat = std::max(1, option(argc, argv, "repeat", 3));
    QTemporaryDir folder;
    const QString dataFile = folder.filePath(QStringLiteral("data.mdb"));

    // The vCard file to import: our own cards of the benchmark's contacts.
    const QString cards = folder.filePath(QStringLiteral("contacts.vcf"));
    {
        QFile out(cards);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        for (int r = 1; r <= importRows; ++r)
            out.write(exchange::writeCard(bench::BenchDatabase::contact(r, importRows),
                                          QStringLiteral("urn:uuid:%1").arg(r),
                                          exchange::VCardVersion::V30));
    }
    const qint64 cardBytes = QFileInfo(cards).size();

    const Measure plainInsert = measure(
        repeat, [&] { emptyDataFile(dataFile); },
        [&] { return plainInsertLoop(dataFile, importRows); });
    const Measure imported = measure(
        repeat, [&] { emptyDataFile(dataFile); },
        [&] {
            data::ContactStore store;
            if (!store.open(dataFile)) return false;
            exchange::VCardFileSource source(cards, exchange::TextEncoding::big5());
            exchange::ImportJob job(store, source, {});
            exchange::ImportSummary summary;
            return job.run(summary).ok() && summary.imported == importRows;
        });
    // Importing the same file again: every card is a duplicate, found through the index.
    const Measure duplicates = measure(
        repeat, [] {},
        [&] {
            data::ContactStore store;
            if (!store.open(dataFile)) return false;
            exchange::VCardFileSource source(cards, exchange::TextEncoding::big5());
            exchange::ImportJob job(store, source, {});
            exchange::ImportSummary summary;
            return job.run(summary).ok() && summary.duplicates == importRows;
        });

    const QString big = folder.filePath(QStringLiteral("big.mdb"));
    if (!bench::BenchDatabase::makeAt(big, exportRows)) return 1;
    qint64 readBytes = 0;
    const Measure plainRead = measure(
        repeat, [] {}, [&] { return plainReadLoop(big, &readBytes); });
    const auto exportAs = [&](exchange::ExportFormat format, const QString& name) {
        return measure(
            repeat, [] {},
            [&] {
                data::ContactStore store;
                if (!store.open(big)) return false;
                exchange::ExportOptions options;
                options.format = format;
                exchange::ExportJob job(store, folder.filePath(name), options);
                qint64 written = 0;
                return job.run(&written).ok() && written == exportRows;
            });
    };
    const Measure vcard3 = exportAs(exchange::ExportFormat::VCard30, QStringLiteral("out3.vcf"));
    const Measure vcard4 = exportAs(exchange::ExportFormat::VCard40, QStringLiteral("out4.vcf"));
    const Measure csv = exportAs(exchange::ExportFormat::Csv, QStringLiteral("out.csv"));

    std::printf(
        "\nCorviloExchange, medians of %d runs (vCard file %.1f MB; export file of %d rows)\n\n",
        repeat, cardBytes / 1e6, exportRows);
    std::printf("| %-38s | %9s | %11s | %6s | %12s |\n", "Operation", "Rows", "Median", "Ratio",
                "Peak growth");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(40, '-').c_str(), std::string(11, '-').c_str(),
                std::string(13, '-').c_str(), std::string(8, '-').c_str(),
                std::string(14, '-').c_str());
    printRow("plain SQLite insert loop (baseline)", importRows, plainInsert, plainInsert.median());
    printRow("import vCard 3.0", importRows, imported, plainInsert.median());
    printRow("import again, all duplicates", importRows, duplicates, plainInsert.median());
    printRow("plain SQLite read loop (baseline)", exportRows, plainRead, plainRead.median());
    printRow("export vCard 3.0", exportRows, vcard3, plainRead.median());
    printRow("export vCard 4.0", exportRows, vcard4, plainRead.median());
    printRow("export CSV UTF-8", exportRows, csv, plainRead.median());
    std::printf(
        "\nRatio: median / the baseline above it. Peak growth: the largest rise of the\n"
        "peak resident memory during one run.\n");
    return 0;
}
