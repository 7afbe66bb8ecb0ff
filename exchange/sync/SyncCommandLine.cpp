#include "SyncCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "AccountService.h"
#include "AccountSettings.h"
#include "ContactStore.h"
#include "SecretStore.h"
#include "SyncEngine.h"
#include "WindowsPath.h"

namespace corvilo::sync {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const QString kUsageText = QStringLiteral(
    "用法：\n"
    "  CorviloExchange account add 名稱 --url 網址 --user 使用者 --password-stdin\n"
    "                  [--book 通訊錄網址] [--accept-fingerprint SHA256] [--allow-insecure]\n"
    "                  [--allow-origin https://主機:連接埠]…\n"
    "  CorviloExchange account list\n"
    "  CorviloExchange account remove 名稱\n"
    "  CorviloExchange sync [--account 名稱] [--file 資料檔]\n");

int usage(QTextStream& err, const QString& why) {
    if (!why.isEmpty()) err << why << '\n';
    err << kUsageText;
    err.flush();
    return kUsage;
}

int failed(QTextStream& err, const QString& why) {
    err << why << '\n';
    err.flush();
    return kFailed;
}

// The data file where Corvilo keeps it, unless one is named.
QString dataFile(const QString& named) {
    return named.isEmpty()
               ? platform::WindowsPath::toNative(QStringLiteral("C:\\Corvilo\\Data\\data.mdb"))
               : named;
}

// What `account add` was given: the account without its address book, its password, and
// where to start looking for the book.
struct AddRequest {
    SyncAccount account;
    QString password;
    QUrl start;
    QStringList allowOrigins;  // other origins the password may go to
};

// Reads `account add`'s arguments and the password on `in`; kDone, or the exit code of
// the usage error it reported.
int readAddRequest(const QStringList& arguments, QIODevice& in, QTextStream& err,
                   AddRequest* request) {
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("name"), QString());
    const QCommandLineOption url(QStringLiteral("url"), QString(), QStringLiteral("url"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("user"));
    const QCommandLineOption book(QStringLiteral("book"), QString(), QStringLiteral("href"));
    const QCommandLineOption fingerprint(QStringLiteral("accept-fingerprint"), QString(),
                                         QStringLiteral("sha256"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"), QString());
    const QCommandLineOption insecure(QStringLiteral("allow-insecure"), QString());
    const QCommandLineOption allowOrigin(QStringLiteral("allow-origin"), QString(),
                                         QStringLiteral("origin"));
    parser.addOptions({url, user, book, fingerprint, passwordStdin, insecure, allowOrigin});
    if (!parser.parse(QStringList{QStringLiteral("account")} + arguments)) {
        return usage(err, parser.errorText());
    }
    if (parser.positionalArguments().size() != 1 || !parser.isSet(url) || !parser.isSet(user) ||
        !parser.isSet(passwordStdin)) {
        return usage(err,
                     QStringLiteral("account add 需要名稱、--url、--user 與 --password-stdin。"));
    }
    SyncAccount& account = request->account;
    account.name = parser.positionalArguments().first();
    if (const auto why = AccountSettings::invalidName(account.name)) return usage(err, *why);
    account.server = QUrl::fromUserInput(parser.value(url));
    account.user = parser.value(user);
    account.fingerprint = parser.value(fingerprint);
    account.allowInsecure = parser.isSet(insecure);
    request->start =
        parser.isSet(book) ? account.server.resolved(QUrl(parser.value(book))) : account.server;
    // Checked before anything is kept or sent: a password in an address would end up in
    // the settings file and in what is printed.
    for (const QUrl& address : {account.server, request->start}) {
        if (const auto why = AccountService::invalidAddress(address)) return usage(err, *why);
    }
    request->allowOrigins = parser.values(allowOrigin);
    for (const QString& origin : request->allowOrigins) {
        const QUrl parsed(origin);
        if (parsed.host().isEmpty() || (parsed.scheme() != u"https" && parsed.scheme() != u"http"))
            return usage(err, QStringLiteral("--allow-origin 需要 https://主機[:連接埠] 這樣的來源：") + origin);
    }
    QString& password = request->password;
    password = QString::fromUtf8(in.readLine());
    while (password.endsWith(u'\n') || password.endsWith(u'\r')) password.chop(1);
    if (password.isEmpty()) return usage(err, QStringLiteral("標準輸入沒有讀到密碼。"));
    return kDone;
}

// Finds the one address book where the request says to look; kDone, or the exit code of
// the failure it reported.
int findBook(AddRequest& request, QTextStream& err, QUrl* book) {
    QList<AddressBookInfo> books;
    const auto allowed = [&request](const QUrl&, const QUrl& other) {
        return std::any_of(request.allowOrigins.cbegin(), request.allowOrigins.cend(),
                           [&other](const QString& origin) {
                               return DavTransport::sameOrigin(QUrl(origin), other);
                           });
    };
    const DavOutcome found =
        AccountService::discover(request.account, request.password, &books, request.start, allowed);
    if (!found.ok()) {
        QString why = found.message;
        if (found.transportFailure == DavReply::Failure::Untrusted) {
            why += QStringLiteral("\n確認無誤後，以 --accept-fingerprint 指定這個指紋再試一次。");
        } else if (found.transportFailure == DavReply::Failure::Origin) {
            why += QStringLiteral("\n若您信任那個來源，請以 --allow-origin 指定它再試一次。");
        }
        return failed(err, why);
    }
    if (books.isEmpty()) return failed(err, QStringLiteral("伺服器上沒有通訊錄。"));
    if (books.size() > 1) {
        err << QStringLiteral("伺服器上有 %1 本通訊錄，請以 --book 指定其中一本：\n")
                   .arg(books.size());
        for (const AddressBookInfo& info : books)
            err << "  " << info.url.toString(QUrl::RemoveUserInfo) << '\n';
        err.flush();
        return kUsage;
    }
    *book = books.first().url;
    return kDone;
}

int addAccount(const QStringList& arguments, QIODevice& in, QTextStream& out, QTextStream& err) {
    AddRequest request;
    if (const int code = readAddRequest(arguments, in, err, &request); code != kDone) return code;
    SyncAccount& account = request.account;
    if (account.allowInsecure) {
        err << QStringLiteral("警告：已允許未加密的 http:// 連線，密碼與聯絡人可能被他人看見。\n");
    }
    if (const int code = findBook(request, err, &account.book); code != kDone) return code;
    const platform::Result stored = AccountService::add(account, request.password);
    if (!stored) return failed(err, stored.error());
    out << QStringLiteral("已新增帳號 %1：%2\n")
               .arg(account.name, account.book.toString(QUrl::RemoveUserInfo));
    out.flush();
    return kDone;
}

int listAccounts(QTextStream& out) {
    AccountSettings settings;
    for (const QString& name : settings.names()) {
        const auto account = settings.find(name);
        if (!account) continue;
        out << name << '\t' << account->user << '\t'
            << account->book.toString(QUrl::RemoveUserInfo) << '\n';
    }
    out.flush();
    return kDone;
}

int removeAccount(const QString& name, const QString& file, QTextStream& out, QTextStream& err) {
    AccountSettings settings;
    if (!settings.find(name))
        return failed(err, QStringLiteral("沒有名為「%1」的帳號。").arg(name));
    // The sync state in the data file goes too, so that a new account of that name
    // starts afresh; the contacts stay.
    const QString path = dataFile(file);
    if (QFileInfo(path).isFile()) {
        data::ContactStore store;
        platform::Result result = store.open(path);
        if (result) result = SyncEngine::forget(store, name);
        if (!result) return failed(err, result.error());
    }
    platform::Result result = platform::SecretStore::remove(name);
    if (result) result = settings.remove(name);
    if (!result) return failed(err, result.error());
    out << QStringLiteral("已移除帳號 %1\n").arg(name);
    out.flush();
    return kDone;
}

// With CORVILO_SYNC_TIMING set, each sync's phases go to the error stream after it.
std::optional<SyncPhases> phasesIfAsked() {
    if (qEnvironmentVariableIsEmpty("CORVILO_SYNC_TIMING")) return std::nullopt;
    return SyncPhases();
}

int syncAccount(const SyncAccount& account, data::ContactStore& store, QTextStream& out,
                QTextStream& err, SyncPhases* phases) {
    SyncSummary summary;
    const platform::Result result = AccountService::sync(account, store, &summary, {}, phases);
    if (phases) {
        err << account.name << QStringLiteral("：") << phases->text() << '\n';
        *phases = SyncPhases();
    }
    for (const QString& problem : summary.problems)
        err << account.name << QStringLiteral("：") << problem << '\n';
    if (!result) {
        out << account.name << QStringLiteral("：同步失敗。") << summary.line() << '\n';
        out.flush();
        return failed(err, account.name + QStringLiteral("：") + result.error());
    }
    out << account.name << QStringLiteral("：已同步。") << summary.line() << '\n';
    out.flush();
    err.flush();
    return kDone;
}

// Syncs each account of `names` with the data file at `path`.
int syncInFile(const QString& path, const QStringList& names, const AccountSettings& settings,
               QTextStream& out, QTextStream& err, SyncPhases* phases) {
    if (!QFileInfo(path).isFile()) {
        return failed(err, QStringLiteral("找不到資料檔 %1；請先啟動 Corvilo 一次。").arg(path));
    }
    data::ContactStore store;
    const platform::Result opened = store.open(path);
    markPhase(phases, QStringLiteral("file open"));
    if (!opened) return failed(err, opened.error());
    int status = kDone;
    for (const QString& name : names) {
        if (syncAccount(*settings.find(name), store, out, err, phases) != kDone) status = kFailed;
    }
    return status;
}

int syncAccounts(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    QCommandLineParser parser;
    const QCommandLineOption accountOption(QStringLiteral("account"), QString(),
                                           QStringLiteral("name"));
    const QCommandLineOption fileOption(QStringLiteral("file"), QString(), QStringLiteral("path"));
    parser.addOptions({accountOption, fileOption});
    if (!parser.parse(QStringList{QStringLiteral("sync")} + arguments) ||
        !parser.positionalArguments().isEmpty()) {
        return usage(err, parser.errorText());
    }
    std::optional<SyncPhases> phases = phasesIfAsked();
    AccountSettings settings;
    QStringList names = settings.names();
    if (phases) phases->mark(QStringLiteral("settings"));
    if (parser.isSet(accountOption)) {
        if (!settings.find(parser.value(accountOption))) {
            return failed(
                err, QStringLiteral("沒有名為「%1」的帳號。").arg(parser.value(accountOption)));
        }
        names = {parser.value(accountOption)};
    }
    if (names.isEmpty()) {
        return failed(err, QStringLiteral("還沒有同步帳號：請先以 account add 新增。"));
    }
    return syncInFile(dataFile(parser.value(fileOption)), names, settings, out, err,
                      phases ? &*phases : nullptr);
}

}  // namespace

bool isSyncCommand(const QStringList& arguments) {
    return !arguments.isEmpty() && (arguments[0] == u"account" || arguments[0] == u"sync");
}

int runSyncCommandLine(const QStringList& arguments, QIODevice& in, QTextStream& out,
                       QTextStream& err) {
    if (arguments.value(0) == u"sync") return syncAccounts(arguments.mid(1), out, err);
    if (arguments.value(0) != u"account") return usage(err, QString());
    const QString verb = arguments.value(1);
    if (verb == u"add") return addAccount(arguments.mid(2), in, out, err);
    if (verb == u"list" && arguments.size() == 2) return listAccounts(out);
    if (verb == u"remove") {
        QCommandLineParser parser;
        const QCommandLineOption fileOption(QStringLiteral("file"), QString(),
                                            QStringLiteral("path"));
        parser.addOption(fileOption);
        if (!parser.parse(arguments.mid(1)) || parser.positionalArguments().size() != 1) {
            return usage(err, parser.errorText());
        }
        return removeAccount(parser.positionalArguments().first(), parser.value(fileOption), out,
                             err);
    }
    return usage(err, QStringLiteral("不明的指令：") + arguments.join(u' '));
}

}  // namespace corvilo::sync
