/*
 * Turns the arguments of the account and sync subcommands into calls on AccountService, and the
 * results into text on the streams and an exit code. A step that fails reports the reason itself
 * and returns a code other than kDone, which its caller passes up without reporting it again.
 * Adding an account checks the arguments, reads the password, looks for a single address book on
 * the server, and only then has the account stored. A sync opens one data file and takes the
 * chosen accounts through it in turn, going on after one that fails.
 */
#include "SyncCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "AccountService.h"
#include "AccountSettings.h"
#include "CommandReport.h"
#include "ContactStore.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "SecretStore.h"
#include "SyncEngine.h"

namespace corvilo::sync {

namespace {

using exchange::CommandStreams;
using exchange::kFailed;
using exchange::kSuccess;
using exchange::kUsage;
// The steps below return this for "go on" and their callers test against it; as it equals
// kSuccess, the last step's value can also be the exit code.
constexpr int kDone = kSuccess;

// Reports wrong arguments and hands back the exit code, so that a caller can report and leave in
// one return statement.
int usage(CommandStreams& streams, const QString& why) {
    return exchange::CommandReport::usageError(streams, why);
}

int failed(CommandStreams& streams, const QString& why) {
    return exchange::CommandReport::failed(streams, why);
}

// The data file where Corvilo keeps it, unless one is named.
QString dataFile(const QString& named) {
    // An option that was not given has an empty value, so callers pass parser.value() on without
    // asking isSet() first.
    return named.isEmpty() ? data::DataFile::nativePath() : named;
}

// Opens the data file named, which must exist, or else Corvilo's, put in place first as
// the phone book's start puts it; what the user must be told on the way goes to `err`.
platform::Result openDataFile(data::ContactStore& store, const QString& named, QTextStream& err) {
    if (named.isEmpty()) {
        // Flushed for each notice, because the stream buffers and the user should see it while the
        // work goes on.
        const auto tell = [&err](const QString& notice) {
            err << notice << '\n';
            err.flush();
        };
        // The opening is handed over as a function, so that it runs at the point provide chooses.
        // It holds the store by reference and must not be kept beyond this call.
        return data::DataFileSetup::provide(
            tell, [&store] { return store.open(data::DataFile::nativePath()); });
    }
    // A folder fails this test as well as a missing path, so neither gets as far as the store.
    if (!QFileInfo(named).isFile())
        return platform::Result::failure(QStringLiteral("找不到資料檔 %1。").arg(named));
    return store.open(named);
}

// What `account add` was given: the account without its address book, its password, and
// where to start looking for the book.
struct AddRequest {
    SyncAccount account;
    QString password;
    QUrl start;
    QStringList allowOrigins;  // other origins the password may go to
};

// Why the addresses of a request cannot be used, or nothing. Checked before anything is
// kept or sent: a password in an address would end up in the settings file and in what is
// printed.
std::optional<QString> unusableAddress(const AddRequest& request) {
    // Both are checked because --book may be a full address, with a host and user part of its own.
    for (const QUrl& address : {request.account.server, request.start}) {
        if (auto why = AccountService::invalidAddress(address)) return why;
    }
    for (const QString& origin : request.allowOrigins) {
        const QUrl parsed(origin);
        // The scheme must be written out: "host:8443" parses as scheme "host" and path "8443",
        // leaves the host empty and is refused.
        if (parsed.host().isEmpty() || (parsed.scheme() != u"https" && parsed.scheme() != u"http"))
            return QStringLiteral("--allow-origin 需要 https://主機[:連接埠] 這樣的來源：") +
                   origin;
    }
    return std::nullopt;
}

// The password, one line on standard input; kDone, or the exit code of the usage error.
int readPassword(CommandStreams& streams, QString* password) {
    *password = QString::fromUtf8(streams.in.readLine());
    while (password->endsWith(u'\n') || password->endsWith(u'\r')) password->chop(1);
    // A blank line and the end of input both end up here. Only line ends were cut off, so spaces
    // remain part of the password.
    if (password->isEmpty()) return usage(streams, QStringLiteral("標準輸入沒有讀到密碼。"));
    return kDone;
}

// Reads `account add`'s arguments and the password on `in`; kDone, or the exit code of
// the usage error it reported.
int readAddRequest(const QStringList& arguments, CommandStreams& streams, AddRequest* request) {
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
    // parse() only reports an error, where process() would end the program itself. It skips the
    // first entry as the program's name, so "account" is put there to keep the real first argument
    // from being lost.
    if (!parser.parse(QStringList{QStringLiteral("account")} + arguments)) {
        return usage(streams, exchange::CommandReport::parserError(parser));
    }
    // Exactly one positional argument: a name of two words without quotes counts as two and is
    // refused.
    if (parser.positionalArguments().size() != 1 || !parser.isSet(url) || !parser.isSet(user) ||
        !parser.isSet(passwordStdin)) {
        return usage(streams,
                     QStringLiteral("account add 需要名稱、--url、--user 與 --password-stdin。"));
    }
    SyncAccount& account = request->account;
    account.name = parser.positionalArguments().first();
    if (const auto why = AccountSettings::invalidName(account.name)) return usage(streams, *why);
    account.server = QUrl::fromUserInput(parser.value(url));
    account.user = parser.value(user);
    account.fingerprint = parser.value(fingerprint);
    account.allowInsecure = parser.isSet(insecure);
    request->start =
        parser.isSet(book) ? account.server.resolved(QUrl(parser.value(book))) : account.server;
    request->allowOrigins = parser.values(allowOrigin);
    // Comes before the password is read, so that a bad address is reported without waiting for
    // input.
    if (const auto why = unusableAddress(*request)) return usage(streams, *why);
    return readPassword(streams, &request->password);
}

// Finds the one address book where the request says to look; kDone, or the exit code of
// the failure it reported.
int findBook(AddRequest& request, CommandStreams& streams, QUrl* book) {
    QList<AddressBookInfo> books;
    // Says whether the password may go to `other`. Without any --allow-origin the list is empty,
    // any_of gives false and no other origin is allowed.
    const auto allowed = [&request](const QUrl&, const QUrl& other) {
        return std::any_of(request.allowOrigins.cbegin(), request.allowOrigins.cend(),
                           [&other](const QString& origin) {
                               return DavTransport::sameOrigin(QUrl(origin), other);
                           });
    };
    const DavOutcome found =
        AccountService::discover(request.account, request.password, &books, request.start, allowed);
    if (!found.ok()) {
        // An option is suggested only for the two failures it can get past. The fingerprint hint
        // says "this fingerprint", so it relies on the message before it to show one.
        QString why = found.message;
        if (found.transportFailure == DavReply::Failure::Untrusted) {
            why += QStringLiteral("\n確認無誤後，以 --accept-fingerprint 指定這個指紋再試一次。");
        } else if (found.transportFailure == DavReply::Failure::Origin) {
            why += QStringLiteral("\n若您信任那個來源，請以 --allow-origin 指定它再試一次。");
        }
        return failed(streams, why);
    }
    if (books.isEmpty()) return failed(streams, QStringLiteral("伺服器上沒有通訊錄。"));
    // The choice is left to the user, and the addresses are listed in a form that --book takes. It
    // counts as a usage error because one more option mends it.
    if (books.size() > 1) {
        streams.err << QStringLiteral("伺服器上有 %1 本通訊錄，請以 --book 指定其中一本：\n")
                           .arg(books.size());
        for (const AddressBookInfo& info : books)
            streams.err << "  " << info.url.toString(QUrl::RemoveUserInfo) << '\n';
        streams.err.flush();
        return kUsage;
    }
    *book = books.first().url;
    return kDone;
}

int addAccount(const QStringList& arguments, CommandStreams& streams) {
    AddRequest request;
    if (const int code = readAddRequest(arguments, streams, &request); code != kDone) return code;
    SyncAccount& account = request.account;
    if (account.allowInsecure) {
        streams.err << QStringLiteral(
            "警告：已允許未加密的 http:// 連線，密碼與聯絡人可能被他人看見。\n");
    }
    // `account` is a reference into `request`, so the book found here is already in the account
    // that is stored next. It stays unset during the search.
    if (const int code = findBook(request, streams, &account.book); code != kDone) return code;
    const platform::Result stored = AccountService::add(account, request.password);
    if (!stored) return failed(streams, stored.error());
    streams.out << QStringLiteral("已新增帳號 %1：%2\n")
                       .arg(account.name, account.book.toString(QUrl::RemoveUserInfo));
    streams.out.flush();
    return kDone;
}

// One account per line, its fields separated by tabs. With no accounts it prints nothing and still
// succeeds.
int listAccounts(CommandStreams& streams) {
    AccountSettings settings;
    for (const QString& name : settings.names()) {
        const auto account = settings.find(name);
        if (!account) continue;
        streams.out << name << '\t' << account->user << '\t'
                    << account->book.toString(QUrl::RemoveUserInfo) << '\n';
    }
    streams.out.flush();
    return kDone;
}

int removeAccount(const QString& name, const QString& file, CommandStreams& streams) {
    // SyncEngine keeps an account's sync state in the data file, hence the path beside the name.
    const platform::Result result = AccountService::remove(name, dataFile(file));
    if (!result) return failed(streams, result.error());
    streams.out << QStringLiteral("已移除帳號 %1\n").arg(name);
    streams.out.flush();
    return kDone;
}

// With CORVILO_SYNC_TIMING set, each sync's phases go to the error stream after it.
std::optional<SyncPhases> phasesIfAsked() {
    // A variable set to nothing counts as not set; any other value, even 0, turns the timing on.
    if (qEnvironmentVariableIsEmpty("CORVILO_SYNC_TIMING")) return std::nullopt;
    return SyncPhases();
}

// How one sync of the accounts goes.
struct SyncRun {
    // Not owned, and null when no timing is wanted; it points into syncAccounts, which outlives
    // the run.
    SyncPhases* phases = nullptr;
    // Without it, SyncEngine::holdMassDelete stops a sync that would delete every linked contact
    // here, or more than half of them once kMassDeleteFloor is reached.
    bool allowMassDelete = false;
};

// There are three endings: the sync failed, it finished with problems, or both sides are in step.
// Only the last gives kDone.
int syncAccount(const SyncAccount& account, data::ContactStore& store, CommandStreams& streams,
                const SyncRun& run) {
    SyncSummary summary;
    SyncPhases* phases = run.phases;
    const platform::Result result =
        AccountService::sync(account, store, &summary, {}, phases, run.allowMassDelete);
    // Printed before the result is looked at, so a failed sync shows its timing too. The reset
    // keeps one account's phases out of the next one's; the first account's line also carries
    // "settings" and "file open".
    if (phases) {
        streams.err << account.name << QStringLiteral("：") << phases->text() << '\n';
        *phases = SyncPhases();
    }
    for (const QString& problem : summary.problems)
        streams.err << account.name << QStringLiteral("：") << problem << '\n';
    if (!result) {
        streams.out << account.name << QStringLiteral("：同步失敗。") << summary.line() << '\n';
        // Flushed before failed() writes the error, so that a terminal showing both streams has
        // the summary first.
        streams.out.flush();
        QString why = account.name + QStringLiteral("：") + result.error();
        // SyncEngine sets heldDeletes where it stops for a mass delete, so other failures do not
        // get this hint.
        if (summary.heldDeletes > 0) {
            why += QStringLiteral(
                       "\n若確定要在本機刪除這 %1 位聯絡人，請加上 --allow-mass-delete "
                       "再同步一次。")
                       .arg(summary.heldDeletes);
        }
        return failed(streams, why);
    }
    // A problem need not stop a sync: a card that cannot be read, or a field too long for the data
    // file, is passed over and the rest goes on. One is enough for kFailed, so that a script
    // notices.
    if (!summary.problems.isEmpty()) {
        // Not in step: what was named above stays as it is on one side.
        streams.out << account.name
                    << QStringLiteral("：同步完成，但有 %1 個問題。").arg(summary.problems.size())
                    << summary.line() << '\n';
        streams.out.flush();
        streams.err.flush();
        return kFailed;
    }
    streams.out << account.name << QStringLiteral("：已同步。") << summary.line() << '\n';
    streams.out.flush();
    streams.err.flush();
    return kDone;
}

// Syncs each account of `names` with the data file named, or Corvilo's.
int syncInFile(const QString& named, const QStringList& names, const AccountSettings& settings,
               CommandStreams& streams, const SyncRun& run) {
    data::ContactStore store;
    const platform::Result opened = openDataFile(store, named, streams.err);
    markPhase(run.phases, QStringLiteral("file open"));
    if (!opened) return failed(streams, opened.error());
    int status = kDone;
    for (const QString& name : names) {
        // A failure is remembered and the loop goes on: if the second of three accounts fails, the
        // third is still synced and the run returns kFailed.
        if (syncAccount(*settings.find(name), store, streams, run) != kDone) status = kFailed;
    }
    return status;
}

int syncAccounts(const QStringList& arguments, CommandStreams& streams) {
    QCommandLineParser parser;
    const QCommandLineOption accountOption(QStringLiteral("account"), QString(),
                                           QStringLiteral("name"));
    const QCommandLineOption fileOption(QStringLiteral("file"), QString(), QStringLiteral("path"));
    const QCommandLineOption massDelete(QStringLiteral("allow-mass-delete"), QString());
    parser.addOptions({accountOption, fileOption, massDelete});
    // A stray word is refused like an unknown option; otherwise "sync home", meant as "sync
    // --account home", would sync every account.
    if (!parser.parse(QStringList{QStringLiteral("sync")} + arguments) ||
        !parser.positionalArguments().isEmpty()) {
        return usage(streams, exchange::CommandReport::parserError(parser));
    }
    // Created before the settings are read, so that the first mark covers reading them.
    std::optional<SyncPhases> phases = phasesIfAsked();
    AccountSettings settings;
    QStringList names = settings.names();
    if (phases) phases->mark(QStringLiteral("settings"));
    if (parser.isSet(accountOption)) {
        // Checked before the data file is opened, so a mistyped name touches nothing. syncInFile
        // dereferences what find returns and relies on this.
        if (!settings.find(parser.value(accountOption))) {
            return failed(
                streams, QStringLiteral("沒有名為「%1」的帳號。").arg(parser.value(accountOption)));
        }
        names = {parser.value(accountOption)};
    }
    // Only reached without --account, since that option leaves exactly one name. It is a failure
    // rather than a success with nothing to do.
    if (names.isEmpty()) {
        return failed(streams, QStringLiteral("還沒有同步帳號：請先以 account add 新增。"));
    }
    return syncInFile(parser.value(fileOption), names, settings, streams,
                      {phases ? &*phases : nullptr, parser.isSet(massDelete)});
}

}  // namespace

int runAccountCommand(const QStringList& arguments, CommandStreams& streams) {
    // value(0) gives an empty string when there are no arguments, which the last test but one
    // below answers.
    const QString verb = arguments.value(0);
    if (verb == u"add") return addAccount(arguments.mid(1), streams);
    if (verb == u"list" && arguments.size() == 1) return listAccounts(streams);
    if (verb == u"remove") {
        QCommandLineParser parser;
        const QCommandLineOption fileOption(QStringLiteral("file"), QString(),
                                            QStringLiteral("path"));
        parser.addOption(fileOption);
        // The verb is left in the list on purpose: "remove" takes the place of the program's name,
        // which the parser skips.
        if (!parser.parse(arguments) || parser.positionalArguments().size() != 1) {
            return usage(streams, exchange::CommandReport::parserError(parser));
        }
        return removeAccount(parser.positionalArguments().first(), parser.value(fileOption),
                             streams);
    }
    if (verb.isEmpty()) return usage(streams, QStringLiteral("account 需要 add、list 或 remove。"));
    // The whole list is quoted back, because "list" with extra words also ends here and the verb
    // alone would look right.
    return usage(streams, QStringLiteral("不認得的指令「account %1」").arg(arguments.join(u' ')));
}

int runSyncCommand(const QStringList& arguments, CommandStreams& streams) {
    return syncAccounts(arguments, streams);
}

}  // namespace corvilo::sync
