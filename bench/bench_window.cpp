// The main window at a million contacts: start-up to the first record shown, and the
// record commands as the user gives them (buttons clicked, text typed, the delete question
// answered Yes), on the offscreen platform.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdio>
#include <memory>
#include <random>

#include "AppSetup.h"
#include "MessageBox.h"
#include "WindowsPath.h"
#include "frmmain.h"
#include "mainModule.h"

namespace {

constexpr int kRows = 1'000'000;

std::unique_ptr<frmmain> sharedWindow;
int criticalMessages = 0;

QString expectedStatus(long long position, long long count) {
    return QStringLiteral("資料: %1 of %2").arg(position).arg(count);
}

bool execOrReport(sqlite3* db, const QByteArray& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "SQL failed: %s\n", error != nullptr ? error : "?");
    sqlite3_free(error);
    return false;
}

// Plausible contacts, the same on every run.
class ContactMaker {
public:
    std::array<QByteArray, 9> next() {
        static const std::array<const char*, 20> surnames{"陳", "林", "黃", "張", "李", "王", "吳",
                                                          "劉", "蔡", "楊", "許", "鄭", "謝", "郭",
                                                          "洪", "曾", "邱", "廖", "賴", "周"};
        static const std::array<const char*, 24> given{
            "志明", "美玲", "家豪", "淑芬", "俊傑", "雅婷", "建宏", "怡君",
            "冠宇", "佩珊", "宗翰", "欣怡", "承恩", "詩涵", "柏翰", "心怡",
            "大文", "嘉欣", "子軒", "慧玲", "偉倫", "曉彤", "國強", "玉珍"};
        static const std::array<const char*, 20> romanSurnames{
            "Chan", "Lam",   "Wong", "Cheung", "Lee",  "Wong",  "Ng",  "Lau", "Tsai", "Yeung",
            "Hui",  "Cheng", "Tse",  "Kwok",   "Hung", "Tsang", "Yau", "Liu", "Lai",  "Chow"};
        static const std::array<const char*, 12> first{"Peter", "Mary",  "David",   "Grace",
                                                       "Kevin", "Joyce", "Michael", "Iris",
                                                       "Jason", "Karen", "Eric",    "Winnie"};
        static const std::array<const char*, 8> streets{
            "彌敦道",   "信義路三段",   "軒尼詩道",   "中山北路二段",
            "德輔道中", "忠孝東路四段", "皇后大道東", "民生東路"};
        static const std::array<const char*, 2> cities{"香港九龍", "台北市"};
        const size_t s = pick(surnames.size());
        const size_t f = pick(first.size());
        const QByteArray english = QByteArray(first[f]) + ' ' + romanSurnames[s];
        std::array<QByteArray, 9> row;
        row[0] = QByteArray(surnames[s]) + given[pick(given.size())];
        row[1] = english;
        row[2] = pick(2) == 0 ? "男" : "女";
        row[3] = QByteArray::number(1940 + static_cast<int>(pick(65))) + '/' +
                 twoDigits(1 + pick(12)) + '/' + twoDigits(1 + pick(28));
        row[4] = QByteArray(cities[pick(cities.size())]) + streets[pick(streets.size())] +
                 QByteArray::number(1 + static_cast<int>(pick(300))) + "號" +
                 QByteArray::number(1 + static_cast<int>(pick(30))) + "樓";
        row[5] = QByteArray::number(2000'0000 + static_cast<int>(pick(7999'9999)));
        row[6] = QByteArray(first[f]).toLower() + '.' + QByteArray(romanSurnames[s]).toLower() +
                 QByteArray::number(static_cast<int>(pick(1000))) + "@example.com";
        row[7] = pick(3) == 0 ? QByteArray()
                              : QByteArray::number(10'000'000 + static_cast<int>(pick(89'999'999)));
        row[8] = pick(5) == 0 ? QByteArray("同事,週末常約打羽毛球。") : QByteArray();
        return row;
    }

private:
    size_t pick(size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random_);
    }
    static QByteArray twoDigits(size_t value) {
        return QByteArray::number(static_cast<int>(value)).rightJustified(2, '0');
    }

    std::mt19937 random_{20261222};
};

// The data file with a million contacts, written with SQLite directly: the rows in one
// transaction through one prepared INSERT, the search indexes built afterwards.
bool makeMillionRowFile(const QString& path) {
    QFile schemaFile(QStringLiteral(CORVILO_SCHEMA_FILE));
    if (!schemaFile.open(QIODevice::ReadOnly)) return false;
    const QString schema = QString::fromUtf8(schemaFile.readAll());
    const QRegularExpression indexStatement(QStringLiteral("CREATE INDEX[^;]*;"));
    QString tableOnly = schema;
    tableOnly.remove(indexStatement);
    QByteArray indexes;
    for (auto match = indexStatement.globalMatch(schema); match.hasNext();)
        indexes += match.next().captured(0).toUtf8();

    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
    bool ok = execOrReport(db, tableOnly.toUtf8()) && execOrReport(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(
                   db,
                   "INSERT INTO data (CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                   -1, &insert, nullptr) == SQLITE_OK;
    ContactMaker maker;
    for (int row = 0; ok && row < kRows; ++row) {
        const auto values = maker.next();
        for (int column = 0; column < 9; ++column) {
            const QByteArray& value = values[static_cast<size_t>(column)];
            if (value.isEmpty()) {
                sqlite3_bind_null(insert, column + 1);
            } else {
                sqlite3_bind_text(insert, column + 1, value.constData(),
                                  static_cast<int>(value.size()), SQLITE_TRANSIENT);
            }
        }
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && execOrReport(db, "COMMIT") && execOrReport(db, indexes);
    sqlite3_close(db);
    return ok;
}

long long rowsNow() {
    return sharedWindow ? sharedWindow->Adodc1().recordCount() : kRows;
}

frmmain& window() {
    if (!sharedWindow) {
        sharedWindow = std::make_unique<frmmain>();
        sharedWindow->show();
    }
    return *sharedWindow;
}

void click(int index) {
    QTest::mouseClick(window().cmdcontrol(index), Qt::LeftButton);
}

bool statusIs(benchmark::State& state, long long position, long long count) {
    if (window().statusText() == expectedStatus(position, count)) return true;
    state.SkipWithError(
        qPrintable(QStringLiteral("status line reads %1").arg(window().statusText())));
    return false;
}

// Start-up over the file as it stands: first with rowids without gaps, and again after the
// deletes, when the cursor has to read every rowid to number the rows.
void BM_StartUpToFirstRecord(benchmark::State& state) {
    const long long count = rowsNow();
    for (auto _ : state) {
        auto started = std::make_unique<frmmain>();
        started->show();
        const bool shown = started->statusText() == expectedStatus(1, count);
        state.PauseTiming();
        started.reset();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the first record was not shown");
            break;
        }
    }
}

void BM_Next(benchmark::State& state) {
    click(0);
    long long position = 1;
    for (auto _ : state) {
        click(2);
        ++position;
    }
    statusIs(state, position, kRows);
}

void BM_Last(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        click(0);
        state.ResumeTiming();
        click(3);
    }
    statusIs(state, window().Adodc1().recordCount(), window().Adodc1().recordCount());
}

void BM_SaveNewRecord(benchmark::State& state) {
    QWidget* name = window().field(0);
    QWidget* phone = window().field(5);
    for (auto _ : state) {
        click(5);
        QTest::keyClicks(name, QStringLiteral("Bench Person"));
        QTest::keyClicks(phone, QStringLiteral("2345 6789"));
        click(8);
    }
    const long long count = window().Adodc1().recordCount();
    if (statusIs(state, count, count) && window().fieldText(0) != QStringLiteral("Bench Person")) {
        state.SkipWithError("the new record is not shown");
    }
}

void BM_DeleteRecord(benchmark::State& state) {
    const long long before = window().Adodc1().recordCount();
    long long deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Standing on a record in the middle, as reached by the next button.
        window().Adodc1().setBookmark(kRows / 2);
        window().state().SavedBookmark = kRows / 2;
        state.ResumeTiming();
        click(6);
        ++deleted;
    }
    if (window().Adodc1().recordCount() != before - deleted)
        state.SkipWithError("not every delete removed a row");
    statusIs(state, kRows / 2 - 1, before - deleted);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AppSetup::configure(application);
    QTemporaryDir prefix;
    qputenv("CORVILO_PREFIX", prefix.path().toUtf8());
    platform::MessageBox::setHandler([](const platform::MessageRequest& request) {
        if (request.style == platform::kStyleCritical) {
            ++criticalMessages;
            std::fprintf(stderr, "unexpected message: %s\n", qPrintable(request.text));
        }
        return request.style == platform::kStyleYesNoDefaultNo ? int{platform::kAnswerYes}
                                                               : int{platform::kAnswerOk};
    });

    const QString dataFile = platform::WindowsPath::toNative(mainModule::kDataFile.toString());
    QElapsedTimer made;
    made.start();
    if (!makeMillionRowFile(dataFile)) {
        std::fprintf(stderr, "could not make the data file %s\n", qPrintable(dataFile));
        return 1;
    }
    std::fprintf(stderr, "made %d contacts in %.1f s\n", kRows,
                 static_cast<double>(made.elapsed()) / 1000.0);

    benchmark::RegisterBenchmark("StartUpToFirstRecord", BM_StartUpToFirstRecord)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Next", BM_Next)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Last", BM_Last)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("SaveNewRecord", BM_SaveNewRecord)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("DeleteRecord", BM_DeleteRecord)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("StartUpAfterDeletes", BM_StartUpToFirstRecord)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedWindow.reset();
    return criticalMessages == 0 ? 0 : 1;
}
