#include "BenchDatabase.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ContactStore.h"
#include "OwnTriggers.h"

namespace corvilo::bench {

using namespace corvilo::data;  // the column indexes

namespace {

// SplitMix64: a tiny generator whose whole state is one number, so that a row is made from
// its rowid alone. The seed is mixed first: started at seed * step, the stream of row r + 1
// would be that of row r shifted by one draw, and neighbouring rows would share values.
class RowRandom {
public:
    explicit RowRandom(std::uint64_t seed) : state_(mix(seed)) {}
    std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ULL); }
    // 0 to bound - 1.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    bool percent(int chance) { return below(100) < chance; }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(below(N))];
    }

private:
    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
};

struct Surname {
    const char* chinese;
    const char* roman;
};

constexpr std::array<Surname, 40> kSurnames{{
    {"陳", "Chen"},  {"林", "Lin"},   {"黃", "Huang"},  {"張", "Chang"}, {"李", "Lee"},
    {"王", "Wang"},  {"吳", "Wu"},    {"劉", "Liu"},    {"蔡", "Tsai"},  {"楊", "Yang"},
    {"許", "Hsu"},   {"鄭", "Cheng"}, {"謝", "Hsieh"},  {"郭", "Kuo"},   {"洪", "Hung"},
    {"邱", "Chiu"},  {"曾", "Tseng"}, {"廖", "Liao"},   {"賴", "Lai"},   {"周", "Chou"},
    {"葉", "Yeh"},   {"蘇", "Su"},    {"莊", "Chuang"}, {"呂", "Lu"},    {"江", "Chiang"},
    {"何", "Ho"},    {"蕭", "Hsiao"}, {"羅", "Lo"},     {"高", "Kao"},   {"潘", "Pan"},
    {"簡", "Chien"}, {"朱", "Chu"},   {"鍾", "Chung"},  {"彭", "Peng"},  {"游", "Yu"},
    {"詹", "Chan"},  {"胡", "Hu"},    {"施", "Shih"},   {"沈", "Shen"},  {"梁", "Liang"},
}};

constexpr std::array<const char*, 48> kGivenCharacters{
    "志", "明", "雅", "婷", "家", "豪", "怡", "君", "俊", "宏", "淑", "芬", "美", "玲", "建", "國",
    "佳", "慧", "冠", "宇", "欣", "承", "恩", "宗", "翰", "詩", "涵", "文", "傑", "靜", "宜", "子",
    "軒", "育", "誠", "秀", "英", "偉", "倫", "麗", "華", "信", "安", "柏", "均", "思", "妤", "庭"};

constexpr std::array<const char*, 16> kMaleNames{
    "David", "Michael", "Kevin", "Jason", "Eric",  "Vincent", "Jack",   "Peter",
    "Tony",  "Andy",    "Ken",   "Leo",   "Allen", "Ryan",    "Steven", "Frank"};
constexpr std::array<const char*, 16> kFemaleNames{
    "Mary",  "Grace", "Amy",     "Cindy", "Judy",   "Vivian", "Emily",  "Sandy",
    "Irene", "Joyce", "Tiffany", "Alice", "Winnie", "Stella", "Angela", "Phoebe"};

struct City {
    const char* name;
    const char* areaCode;
    int postalBase;
    std::array<const char*, 4> districts;
};

constexpr std::array<City, 6> kCities{{
    {"台北市", "02", 100, {"大安區", "信義區", "中山區", "內湖區"}},
    {"新北市", "02", 220, {"板橋區", "新莊區", "中和區", "三重區"}},
    {"桃園市", "03", 320, {"中壢區", "桃園區", "龜山區", "八德區"}},
    {"台中市", "04", 400, {"西屯區", "北屯區", "南屯區", "西區"}},
    {"台南市", "06", 700, {"東區", "北區", "安平區", "永康區"}},
    {"高雄市", "07", 800, {"苓雅區", "三民區", "左營區", "鼓山區"}},
}};

constexpr std::array<const char*, 15> kRoads{
    "忠孝東路", "仁愛路",   "信義路", "中山北路", "民生東路", "復興南路", "和平東路", "羅斯福路",
    "南京東路", "建國北路", "文化路", "中正路",   "民族路",   "成功路",   "自由路"};
constexpr std::array<const char*, 5> kSections{"一段", "二段", "三段", "四段", "五段"};

constexpr std::array<const char*, 6> kMailDomains{
    "gmail.com", "yahoo.com.tw", "hotmail.com", "msa.hinet.net", "outlook.com", "ms1.seed.net.tw"};

constexpr std::array<const char*, 10> kRemarks{"大學同學",
                                               "公司同事,分機 ",
                                               "每年寄賀年卡",
                                               "Met at the trade fair in Taipei, booth ",
                                               "生日記得打電話",
                                               "小孩讀同一所幼稚園",
                                               "住在老家附近,週末常見面",
                                               "客戶,負責採購,聯絡時間上午 ",
                                               "Prefers e-mail; do not call after 9 pm.",
                                               "高中社團學長,現在在新竹科學園區上班。"};

// One generated row: UTF-8 texts, a column that was never stored is null.
struct GeneratedContact {
    std::array<std::string, kColumnCount> text;
    std::array<bool, kColumnCount> isNull{};
};

// A non-negative number, zero-padded to `width` digits.
void appendNumber(std::string& out, long long value, int width = 0) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto length = end - digits; length < width; ++length) out += '0';
    out.append(digits, end);
}

void appendLowerAscii(std::string& out, std::string_view text) {
    for (const char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void generateAddress(RowRandom& random, std::string& out) {
    const City& city = random.pick(kCities);
    appendNumber(out, city.postalBase + random.below(60));
    out += ' ';
    out += city.name;
    out += random.pick(city.districts);
    out += random.pick(kRoads);
    if (random.percent(60)) out += random.pick(kSections);
    if (random.percent(40)) {
        appendNumber(out, 1 + random.below(300));
        out += "巷";
    }
    appendNumber(out, 1 + random.below(400));
    out += "號";
    if (random.percent(70)) {
        appendNumber(out, 1 + random.below(25));
        out += "樓";
    }
}

void generatePhone(RowRandom& random, const City& city, std::string& out) {
    if (random.percent(60)) {
        out += "09";
        appendNumber(out, random.below(100), 2);
        out += '-';
        appendNumber(out, random.below(1000), 3);
        out += '-';
        appendNumber(out, random.below(1000), 3);
    } else {
        out += '(';
        out += city.areaCode;
        out += ')';
        appendNumber(out, 2000 + random.below(8000), 4);
        out += '-';
        appendNumber(out, random.below(10000), 4);
    }
}

void generateRemark(RowRandom& random, GeneratedContact& contact) {
    std::string& out = contact.text[kRemark];
    const int kind = random.below(100);
    if (kind < 55) {
        contact.isNull[kRemark] = true;
        return;
    }
    const int phrases = kind < 97 ? 1 : 6 + random.below(10);  // a few write long notes
    for (int i = 0; i < phrases; ++i) {
        if (i > 0) out += "\r\n";
        const char* phrase = random.pick(kRemarks);
        out += phrase;
        const std::string_view text(phrase);
        if (text.ends_with(' ')) appendNumber(out, 1 + random.below(999));
    }
}

void generateBirthday(RowRandom& random, GeneratedContact& contact) {
    if (random.percent(8)) {
        contact.isNull[kBDay] = true;
        return;
    }
    std::string& out = contact.text[kBDay];
    appendNumber(out, 1940 + random.below(70));
    out += '/';
    appendNumber(out, 1 + random.below(12), 2);
    out += '/';
    appendNumber(out, 1 + random.below(28), 2);
}

void generateEmail(RowRandom& random, const char* first, const Surname& surname, std::string& out) {
    appendLowerAscii(out, first);
    out += random.percent(50) ? '.' : '_';
    appendLowerAscii(out, surname.roman);
    appendNumber(out, random.below(10000));
    out += '@';
    out += random.pick(kMailDomains);
}

// Fills `contact` anew; its buffers are reused from row to row. The draws from `random`
// come in a fixed order, so that a rowid always gives the same contact.
void generate(std::int64_t rowid, GeneratedContact& contact) {
    for (std::string& text : contact.text) text.clear();
    contact.isNull.fill(false);
    RowRandom random(static_cast<std::uint64_t>(rowid));
    const Surname& surname = random.pick(kSurnames);
    const bool female = random.percent(50);

    std::string& cname = contact.text[kCName];
    cname = surname.chinese;
    cname += random.pick(kGivenCharacters);
    if (random.percent(85)) cname += random.pick(kGivenCharacters);

    const char* first = female ? random.pick(kFemaleNames) : random.pick(kMaleNames);
    std::string& ename = contact.text[kEName];
    ename += first;
    ename += ' ';
    ename += surname.roman;

    contact.text[kSex] = female ? "女" : "男";
    if (random.percent(3)) contact.isNull[kSex] = true;

    generateBirthday(random, contact);
    generateAddress(random, contact.text[kAddress]);
    generatePhone(random, kCities[static_cast<std::size_t>(random.below(kCities.size()))],
                  contact.text[kTp]);

    generateEmail(random, first, surname, contact.text[kEmail]);

    if (random.percent(60)) {
        appendNumber(contact.text[kIcq], 100000 + random.below(900000000));
    } else {
        contact.isNull[kIcq] = true;
    }
    generateRemark(random, contact);
}

void generate(std::int64_t rowid, std::int64_t farRowid, GeneratedContact& contact) {
    generate(rowid, contact);
    if (rowid == farRowid) {
        contact.text[kCName] = BenchDatabase::farName().toStdString();
        contact.text[kEName] = "Yuan-Hang Szeto";
        contact.text[kEmail] = BenchDatabase::farEmail().toStdString();
        contact.text[kTp] = "(089)352-468";
        contact.text[kIcq] = "987654321";
        contact.isNull[kIcq] = false;
    }
}

class Connection {
public:
    explicit Connection(const QString& path) {
        // One connection per thread: SQLite need not lock each call.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr) != SQLITE_OK)
            failed("open");
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    bool ok() const { return ok_; }
    void exec(const QByteArray& sql) {
        if (!ok_) return;
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "BenchDatabase: %s: %s\n", sql.left(120).constData(),
                         error ? error : "?");
            ok_ = false;
        }
        sqlite3_free(error);
    }
    void close() {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    void failed(const char* what) {
        std::fprintf(stderr, "BenchDatabase: %s failed: %s\n", what, sqlite3_errmsg(db_));
        ok_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = true;
};

QByteArray readSchema() {
    QFile file(QStringLiteral(CORVILO_SCHEMA_FILE));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// The shipped schema's index definitions, dropped so that the rows go in without index
// upkeep; made again afterwards, one sort each, which is many times faster.
std::vector<QByteArray> takeIndexes(Connection& db) {
    std::vector<QByteArray> definitions;
    std::vector<QByteArray> names;
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(
        db.handle(), "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL",
        -1, &query, nullptr);
    while (query && sqlite3_step(query) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        definitions.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
    }
    sqlite3_finalize(query);
    for (const QByteArray& name : names) db.exec("DROP INDEX \"" + name + '"');
    return definitions;
}

using Deletes = BenchDatabase::Deletes;

bool deleted(std::int64_t rowid, int rows, Deletes deletes) {
    switch (deletes) {
        case Deletes::None:
            return false;
        case Deletes::EveryTenth:
            return rowid % 10 == 0;
        case Deletes::RandomThird:
            // Three in ten, scattered by a hash of the rowid; the first row and the far
            // contact stay.
            if (rowid == 1 || rowid == BenchDatabase::farRowid(rows)) return false;
            return (static_cast<std::uint64_t>(rowid) * 0x9E3779B97F4A7C15ULL >> 40) % 10 < 3;
    }
    return false;
}

bool insertRows(Connection& db, int rows, Deletes deletes) {
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(
            db.handle(),
            "INSERT INTO data (rowid, CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            -1, &insert, nullptr) != SQLITE_OK) {
        db.failed("prepare insert");
        return false;
    }
    const std::int64_t far = BenchDatabase::farRowid(rows);
    bool ok = true;
    GeneratedContact contact;
    for (std::int64_t rowid = 1; ok && rowid <= rows; ++rowid) {
        if (deleted(rowid, rows, deletes)) continue;
        generate(rowid, far, contact);
        sqlite3_bind_int64(insert, 1, rowid);
        for (int column = 0; column < kColumnCount; ++column) {
            const auto c = static_cast<std::size_t>(column);
            if (contact.isNull[c]) {
                sqlite3_bind_null(insert, column + 2);
            } else {
                sqlite3_bind_text(insert, column + 2, contact.text[c].data(),
                                  static_cast<int>(contact.text[c].size()), SQLITE_STATIC);
            }
        }
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    if (!ok) db.failed("insert");
    sqlite3_finalize(insert);
    return ok;
}

// A save through the contact store (a row added and deleted again), as the program leaves
// a file: the count the file keeps then holds.
bool keepCount(const QString& path) {
    ContactStore store;
    platform::Result result = store.open(path);
    ContactRecord record;
    record[kCName] = QStringLiteral("暫存");
    RowId rowid = 0;
    // Counted at open, as the program does, so that the save knows the count it changes.
    if (result) store.count(&result);
    if (result) result = store.insert(record, &rowid);
    if (result) result = store.remove(rowid, record);
    if (result && !store.storedCount())
        result = platform::Result::failure(QStringLiteral("no count kept"));
    if (!result) std::fprintf(stderr, "BenchDatabase: %s\n", qPrintable(result.error()));
    return result.ok();
}

// With CORVILO_BENCH_KEPT_CARDS set, every contact is linked to a card of an address book
// and keeps that card whole (a photo of 400 bytes among its lines), with the sync's tables
// and triggers, as in a book that CorviloExchange synced.
void keepCards(Connection& db) {
    if (qEnvironmentVariableIsEmpty("CORVILO_BENCH_KEPT_CARDS")) return;
    db.exec(
        "CREATE TABLE sync_card (account TEXT NOT NULL, path TEXT NOT NULL, uid TEXT NOT NULL,"
        "  contact INTEGER, etag TEXT, local_hash TEXT, remote_hash TEXT,"
        "  PRIMARY KEY (account, path));"
        "CREATE INDEX sync_card_contact ON sync_card (contact);"
        "CREATE TABLE contact_card (contact INTEGER PRIMARY KEY, card BLOB NOT NULL);"
        "INSERT INTO sync_card SELECT 'bench', '/alice/contacts/' || rowid || '.vcf',"
        "  'uid-' || rowid, rowid, '\"' || rowid || '\"', NULL, NULL FROM data;"
        "INSERT INTO contact_card SELECT rowid, CAST('BEGIN:VCARD' || char(13, 10) ||"
        "  'VERSION:3.0' || char(13, 10) || 'UID:uid-' || rowid || char(13, 10) ||"
        "  'FN:' || coalesce(CNAME, '') || char(13, 10) || 'N:' || coalesce(CNAME, '') || ';;;;' ||"
        "  char(13, 10) || 'TEL;TYPE=CELL:' || coalesce(TP, '') || char(13, 10) ||"
        "  'EMAIL;TYPE=INTERNET:' || coalesce(EMAIL, '') || char(13, 10) ||"
        "  'ORG:Bench Corp.;Research' || char(13, 10) || 'item1.TEL:02-1234-5678' || char(13, 10) "
        "||"
        "  'item1.X-ABLabel:Office' || char(13, 10) || 'PHOTO;ENCODING=b;TYPE=JPEG:' ||"
        "  printf('%.400c', 'A') || char(13, 10) || 'END:VCARD' || char(13, 10) AS BLOB) FROM "
        "data;");
    db.exec(
        "CREATE TABLE sync_account (account TEXT PRIMARY KEY NOT NULL, book TEXT NOT NULL,"
        "  sync_token TEXT);"
        "INSERT INTO sync_account VALUES ('bench', 'https://localhost/alice/contacts/', NULL);"
        "CREATE TABLE sync_changed (account TEXT NOT NULL, contact INTEGER NOT NULL,"
        "  PRIMARY KEY (account, contact)) WITHOUT ROWID;");
    // The triggers a synced book has: each save marks its contact for the next sync.
    for (const char* trigger : {data::kSyncDeleteTriggerSql, data::kKeptCardDeleteTriggerSql,
                                data::kSyncInsertTriggerSql, data::kSyncUpdateTriggerSql}) {
        db.exec(trigger);
    }
}

bool build(const QString& path, int rows, Deletes deletes, bool countKept = true) {
    const QByteArray schema = readSchema();
    if (schema.isEmpty()) {
        std::fprintf(stderr, "BenchDatabase: cannot read %s\n", CORVILO_SCHEMA_FILE);
        return false;
    }
    QFile::remove(path);
    Connection db(path);
    db.exec(schema);
    // Speed over safety while making a throw-away file; neither setting stays in the file.
    db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
    const std::vector<QByteArray> indexes = takeIndexes(db);
    db.exec("BEGIN");
    if (!db.ok() || !insertRows(db, rows, deletes)) return false;
    keepCards(db);
    db.exec("COMMIT");
    // Five sorts, most of the time at a million rows. The last commit syncs the whole file:
    // left to the OS, the write-back of hundreds of megabytes would land in the first
    // benchmark that syncs, as a save of several seconds.
    db.exec("PRAGMA synchronous = FULL");
    for (const QByteArray& definition : indexes) db.exec(definition);
    if (!db.ok()) return false;
    db.close();
    return !countKept || keepCount(path);
}

// With CORVILO_BENCH_DATA naming a folder, each file is made there once and copied for the
// run, since the benchmarks change their files: ten million rows take minutes to make.
bool buildOrCopy(const QString& path, int rows, Deletes deletes) {
    const QString keptIn = qEnvironmentVariable("CORVILO_BENCH_DATA");
    if (keptIn.isEmpty()) return build(path, rows, deletes);
    const QString kept = QDir(keptIn).filePath(QFileInfo(path).fileName());
    if (!QFileInfo::exists(kept)) {
        const QString making = kept + QStringLiteral(".making");
        if (!QDir().mkpath(keptIn) || !build(making, rows, deletes) || !QFile::rename(making, kept))
            return false;
    }
    QFile::remove(path);
    return QFile::copy(kept, path);
}

}  // namespace

QString BenchDatabase::make(int rows, bool gaps) {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/corvilo-bench-XXXXXX"));
    // Per size, the file without gaps and the one with them; a failed build leaves both empty.
    static std::map<int, std::pair<QString, QString>> made;
    if (auto known = made.find(rows); known != made.end())
        return gaps ? known->second.second : known->second.first;
    if (!folder.isValid() || rows < 0) return QString();
    const QString dense = folder.filePath(QStringLiteral("contacts-%1.db").arg(rows));
    const QString withGaps = folder.filePath(QStringLiteral("contacts-%1-gaps.db").arg(rows));
    // Both files of a size are made at once, side by side: each takes seconds at a million
    // rows, nearly all of it in SQLite on one core.
    bool gapsBuilt = false;
    std::thread other([&] { gapsBuilt = buildOrCopy(withGaps, rows, Deletes::EveryTenth); });
    const bool denseBuilt = buildOrCopy(dense, rows, Deletes::None);
    other.join();
    auto& paths = made[rows];
    if (denseBuilt && gapsBuilt) paths = {dense, withGaps};
    return gaps ? paths.second : paths.first;
}

bool BenchDatabase::makeAt(const QString& path, int rows, Deletes deletes, bool countKept) {
    return rows >= 0 && QDir().mkpath(QFileInfo(path).absolutePath()) &&
           build(path, rows, deletes, countKept);
}

QString BenchDatabase::makeRandomlyDeleted(int rows) {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/corvilo-bench-XXXXXX"));
    static std::map<int, QString> made;
    if (auto known = made.find(rows); known != made.end()) return known->second;
    if (!folder.isValid() || rows < 0) return QString();
    const QString path = folder.filePath(QStringLiteral("contacts-%1-random.db").arg(rows));
    return made[rows] = buildOrCopy(path, rows, Deletes::RandomThird) ? path : QString();
}

std::int64_t BenchDatabase::randomlyDeletedCount(int rows) {
    std::int64_t kept = 0;
    for (std::int64_t rowid = 1; rowid <= rows; ++rowid)
        kept += deleted(rowid, rows, Deletes::RandomThird) ? 0 : 1;
    return kept;
}

ContactRecord BenchDatabase::contact(std::int64_t rowid, int rows) {
    GeneratedContact generated;
    generate(rowid, farRowid(rows), generated);
    ContactRecord record;
    for (int column = 0; column < kColumnCount; ++column) {
        const auto c = static_cast<std::size_t>(column);
        if (!generated.isNull[c]) record[column] = QString::fromStdString(generated.text[c]);
    }
    return record;
}

}  // namespace corvilo::bench
