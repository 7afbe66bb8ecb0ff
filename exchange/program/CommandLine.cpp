/*
 * Turns the program's arguments into an import, an export or a call to the sync commands, and the
 * outcome into an exit status. CommandLine::run looks the first word up in kSubcommands and passes
 * the rest to that entry's function. The two runners here parse their options into a request and
 * return at the first bad one, before runImport or runExport is called. Helpers that read an
 * option report a usage error through a status, which the runner has to check after each call.
 * Summaries go to streams.out; errors, notices and progress go to streams.err, so redirected
 * output holds only the summary or the requested help.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <array>
#include <optional>

#include "CommandReport.h"
#include "ExchangeRequest.h"
#include "SyncCommandLine.h"
#include "TextEncoding.h"

namespace corvilo::exchange {

namespace {

using Streams = CommandStreams;

int usageError(Streams& streams, const QString& message) {
    return CommandReport::usageError(streams, message);
}

// Writes "匯入中… 42%" over itself on a terminal; nothing elsewhere.
std::function<bool(qint64, qint64)> progressLine(Streams& streams, const QString& what) {
    // Off a terminal the returned function is empty and must be tested before it is called.
    if (!streams.errIsTerminal) return {};
    // last starts at -1, which no percentage equals, so the first call writes even 0%. The
    // function keeps a reference to streams and must not outlive it.
    return [&streams, what, last = -1](qint64 done, qint64 total) mutable {
        // 50 of 200 gives 25; 210 of 200 would give 105 and is held at 100. A total of 0 gives 0
        // instead of a division by zero.
        const int percent =
            total > 0 ? static_cast<int>(std::min<qint64>(100, done * 100 / total)) : 0;
        // Writes only when the whole percentage changes: 421 and 425 of 1000 are both 42, so the
        // second call writes nothing.
        if (percent != last) {
            streams.err << "\r" << what << " " << percent << "%";
            streams.err.flush();
            last = percent;
        }
        // False would ask the reading to stop; the progress line never does.
        return true;
    };
}

void endProgressLine(Streams& streams) {
    if (!streams.errIsTerminal) return;
    // Back to the start of the line, then the terminal's sequence for erasing to its end, so that
    // the next message does not begin on top of the percentage.
    streams.err << "\r\x1b[K";
    streams.err.flush();
}

std::function<void(const QString&)> noticeTo(Streams& streams) {
    return [&streams](const QString& notice) {
        streams.err << notice << "\n";
        streams.err.flush();
    };
}

// On false, *status holds the exit status to return; on true it is left as it was.
bool parse(QCommandLineParser& parser, const QStringList& arguments, Streams& streams,
           int* status) {
    // Makes -format mean the same as --format, instead of a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // parse() takes the first entry for the program's name and skips it, so one is put in front;
    // without it the file name would be lost. Unlike process(), it returns on an error and leaves
    // the exit to the caller.
    if (!parser.parse(QStringList{QStringLiteral("CorviloExchange")} + arguments)) {
        *status = usageError(streams, CommandReport::parserError(parser));
        return false;
    }
    // A lone - counts as a positional argument too, so it passes as the file name.
    if (parser.positionalArguments().size() != 1) {
        *status = usageError(streams, QStringLiteral("請給一個檔案名稱"));
        return false;
    }
    return true;
}

std::optional<TextEncoding> encodingOption(const QCommandLineParser& parser, Streams& streams,
                                           int* status) {
    // An empty result has two meanings: the option was not given, with *status untouched, or its
    // name is unknown, with *status set. Callers therefore test the status, not the result.
    if (!parser.isSet(QStringLiteral("encoding"))) return std::nullopt;
    const QString name = parser.value(QStringLiteral("encoding"));
    std::optional<TextEncoding> encoding = TextEncoding::byName(name);
    if (!encoding)
        *status =
            usageError(streams, QStringLiteral("不認得的編碼「%1」(可用 iconv 認得的任一字元集,"
                                               "例如 utf-8、big5、cp1252、iso-8859-2)")
                                    .arg(name));
    return encoding;
}

// The columns --map chooses; nothing without it, and a usage error for a malformed one.
std::optional<ColumnChoice> mapOption(const QCommandLineParser& parser, Streams& streams,
                                      int* status) {
    if (!parser.isSet(QStringLiteral("map"))) return std::nullopt;
    QString error;
    std::optional<ColumnChoice> choice =
        ColumnChoice::fromText(parser.value(QStringLiteral("map")), &error);
    // As in encodingOption, only the status tells a malformed --map from an absent one.
    if (!choice) *status = usageError(streams, error);
    return choice;
}

// The import format named by --format; nothing for a name we do not know.
std::optional<ImportFormat> importFormatNamed(const QString& format) {
    // The comparison is exact; runImportCommand lowers the name first, so --format CSV is
    // accepted.
    if (format == u"vcard") return ImportFormat::VCard;
    if (format == u"csv") return ImportFormat::Csv;
    if (format == u"access") return ImportFormat::Access;
    return std::nullopt;
}

int failed(Streams& streams, const platform::Result& result) {
    return CommandReport::failed(streams, result.error());
}

// What the import skipped or left unused, then its one-line summary.
void reportImport(Streams& streams, const ImportSummary& summary, bool dryRun) {
    for (const SourceProblem& problem : summary.problems)
        streams.err << QStringLiteral("略過:") << problem.message << "\n";
    for (auto it = summary.skippedProperties.cbegin(); it != summary.skippedProperties.cend(); ++it)
        streams.err << QStringLiteral("未對應的資料:%1(%2 項)").arg(it.key()).arg(it.value())
                    << "\n";
    if (!summary.unusedColumns.isEmpty())
        streams.err
            << QStringLiteral("未對應的欄:%1").arg(summary.unusedColumns.join(QStringLiteral("、")))
            << "\n";
    // Flushed before the summary is written, so that on a terminal the details appear above it.
    streams.err.flush();
    streams.out << summary.oneLine(dryRun) << "\n";
    streams.out.flush();
}

// The export format named by --format; a usage error when it is missing or unknown.
int exportFormatOption(const QCommandLineParser& parser, Streams& streams, ExportFormat* format) {
    // An absent option and an empty value both read as an empty string, and both get the message
    // that asks for a format. *format is written only for a known name.
    const QString name = parser.value(QStringLiteral("format")).toLower();
    if (name == u"vcard3") {
        *format = ExportFormat::VCard30;
    } else if (name == u"vcard4") {
        *format = ExportFormat::VCard40;
    } else if (name == u"csv") {
        *format = ExportFormat::Csv;
    } else if (name.isEmpty()) {
        return usageError(streams, QStringLiteral("請用 --format 指定格式(vcard3、vcard4、csv)"));
    } else {
        return usageError(streams,
                          QStringLiteral("不認得的格式「%1」(可用 vcard3、vcard4、csv)").arg(name));
    }
    return kSuccess;
}

int runImportCommand(const QStringList& arguments, Streams& streams) {
    QCommandLineParser parser;
    // Options with a value name need a value, and parse() fails without one; skip-bad and dry-run
    // have none and are plain switches. Their descriptions are empty because the help shown is the
    // text of usage().
    parser.addOptions({
        {QStringLiteral("format"), QString(), QStringLiteral("vcard|csv|access")},
        {QStringLiteral("encoding"), QString(), QStringLiteral("CHARSET")},
        {QStringLiteral("table"), QString(), QStringLiteral("NAME")},
        {QStringLiteral("map"), QString(), QStringLiteral("FIELD=COLUMN,…")},
        {QStringLiteral("skip-bad"), QString()},
        {QStringLiteral("dry-run"), QString()},
    });
    int status = kSuccess;
    if (!parse(parser, arguments, streams, &status)) return status;

    ImportRequest request;
    request.file = parser.positionalArguments().first();
    // Without --format, request.format keeps the value it was constructed with.
    if (parser.isSet(QStringLiteral("format"))) {
        const QString format = parser.value(QStringLiteral("format")).toLower();
        const std::optional<ImportFormat> named = importFormatNamed(format);
        if (!named) {
            return usageError(
                streams, QStringLiteral("不認得的格式「%1」(可用 vcard、csv、access)").arg(format));
        }
        request.format = *named;
    }
    request.encoding = encodingOption(parser, streams, &status);
    if (status != kSuccess) return status;
    // Empty when --table was not given.
    request.table = parser.value(QStringLiteral("table"));
    request.map = mapOption(parser, streams, &status);
    if (status != kSuccess) return status;
    request.options.skipBad = parser.isSet(QStringLiteral("skip-bad"));
    request.options.dryRun = parser.isSet(QStringLiteral("dry-run"));

    ImportSummary summary;
    const platform::Result result = runImport(
        request, summary, progressLine(streams, QStringLiteral("匯入中…")), noticeTo(streams));
    // Done on success and on failure alike, before either writes its message.
    endProgressLine(streams);
    // After a failure only the error is written; the problems and unused columns gathered in
    // summary are not.
    if (!result) return failed(streams, result);
    reportImport(streams, summary, request.options.dryRun);
    // Skipped entries do not change the status: an import that succeeded returns kSuccess even
    // with problems listed.
    return kSuccess;
}

int runExportCommand(const QStringList& arguments, Streams& streams) {
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("format"), QString(), QStringLiteral("vcard3|vcard4|csv")},
        {QStringLiteral("encoding"), QString(), QStringLiteral("CHARSET")},
    });
    int status = kSuccess;
    if (!parse(parser, arguments, streams, &status)) return status;
    ExportRequest request;
    request.file = parser.positionalArguments().first();
    status = exportFormatOption(parser, streams, &request.options.format);
    if (status != kSuccess) return status;
    const std::optional<TextEncoding> encoding = encodingOption(parser, streams, &status);
    if (status != kSuccess) return status;
    if (encoding) {
        // Can be checked only once the format is known. For vcard4, --encoding big5 is refused as
        // a usage error while --encoding utf-8 passes; for csv either is taken.
        if (request.options.format != ExportFormat::Csv && !encoding->isUtf8())
            return usageError(streams,
                              QStringLiteral("vCard 一律以 UTF-8 匯出;--encoding 只用於 CSV"));
        request.options.encoding = *encoding;
    }
    qint64 written = 0;
    const platform::Result result = runExport(
        request, &written, progressLine(streams, QStringLiteral("匯出中…")), noticeTo(streams));
    endProgressLine(streams);
    if (!result) return failed(streams, result);
    // The count is the one runExport left in written, reported only after it succeeded.
    streams.out << QStringLiteral("已匯出 %1 筆聯絡人到 %2").arg(written).arg(request.file) << "\n";
    streams.out.flush();
    return kSuccess;
}

// run, isSubcommand and the list closing usage() all go by this table, in this order. A new
// subcommand needs its entry, a higher array size and its own lines in the text of usage().
constexpr std::array<CommandLine::Subcommand, 4> kSubcommands{{
    {u"import", u"從 vCard、CSV 或 Access 檔匯入聯絡人", runImportCommand},
    {u"export", u"把聯絡人匯出成 vCard 或 CSV 檔", runExportCommand},
    {u"account", u"新增、列出或移除 CardDAV 同步帳號", sync::runAccountCommand},
    {u"sync", u"與 CardDAV 伺服器同步聯絡人", sync::runSyncCommand},
}};

}  // namespace

// The synopsis is fixed text, so an option added to a parser has to be added here by hand; only
// the list of commands at the end is built from kSubcommands.
QString CommandLine::usage() {
    QString text = QStringLiteral(
        "用法:\n"
        "  CorviloExchange import FILE [--format vcard|csv|access] [--encoding CHARSET]\n"
        "                  [--table NAME] [--map FIELD=COLUMN,…] [--skip-bad] [--dry-run]\n"
        "  CorviloExchange export FILE --format vcard3|vcard4|csv [--encoding CHARSET]\n"
        "  CorviloExchange account add NAME --url URL --user USER --password-stdin\n"
        "                  [--book HREF] [--accept-fingerprint SHA256] [--allow-insecure]\n"
        "                  [--allow-origin https://HOST:PORT]…\n"
        "  CorviloExchange account list\n"
        "  CorviloExchange account remove NAME [--file PATH]\n"
        "  CorviloExchange sync [--account NAME] [--file PATH] [--allow-mass-delete]\n"
        "  CorviloExchange SUBCOMMAND --help   (本說明)\n"
        "  CorviloExchange            (不帶參數:開啟視窗)\n\n"
        "FIELD 是 CNAME、ENAME、SEX、BDAY、ADDRESS、TP、EMAIL、ICQ、REMARK 之一;\n"
        "COLUMN#N 是名為 COLUMN 的第 N 欄(同名的欄由 #1 數起);CNAME 和 ENAME 可寫 @name:\n"
        "由姓名欄(Name,或 Given Name、Family Name 等)組成的姓名,只用於沒有其他姓名的聯絡人。\n"
        "COLUMN 中的逗號寫成 \\,、等號寫成 \\=、反斜線寫成 \\\\、# 寫成 \\#、開頭的 @ 寫成 \\@。\n"
        "CHARSET 是 iconv 認得的任一字元集(utf-8、big5、cp1252、iso-8859-2 …);FILE 為 - "
        "時讀標準輸入。\n"
        "account add 從標準輸入讀密碼,存進桌面的金鑰圈;sync 同步每個帳號(或 --account 那一個)。\n"
        "sync 要在本機刪除一半以上(至少 10 位)或全部與通訊錄連結的聯絡人時,什麼都不改並結束\n"
        "於 1;確定要刪除時加上 --allow-mass-delete。\n"
        "結束狀態:0 成功(sync:已同步,兩邊一致),1 被拒絕、失敗或有沒同步的聯絡人與名片,\n"
        "2 用法錯誤。\n\n指令:\n");
    for (const Subcommand& subcommand : kSubcommands)
        text += QStringLiteral("  %1  %2\n")
                    .arg(subcommand.name.toString(), subcommand.summary.toString());
    return text;
}

// True for the exact, case-sensitive names in the table; --help, -h and help give false although
// run answers them.
bool CommandLine::isSubcommand(const QString& word) {
    for (const Subcommand& subcommand : kSubcommands) {
        if (word == subcommand.name) return true;
    }
    return false;
}

int CommandLine::run(const QStringList& arguments, Streams& streams) {
    // The test for an empty list has to come first, as first() needs an element. A bare call gets
    // the usage on streams.err and kUsage; a request for help gets it on streams.out and kSuccess.
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"-h" ||
        arguments.first() == u"help") {
        (arguments.isEmpty() ? streams.err : streams.out) << usage();
        streams.out.flush();
        streams.err.flush();
        return arguments.isEmpty() ? kUsage : kSuccess;
    }
    for (const Subcommand& subcommand : kSubcommands) {
        if (arguments.first() != subcommand.name) continue;
        const QStringList rest = arguments.mid(1);
        // Looked for before the subcommand parses anything, so import --help works without a file
        // name. It counts anywhere after the subcommand, even where an option's value would stand.
        if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
            streams.out << usage();
            streams.out.flush();
            return kSuccess;
        }
        return subcommand.run(rest, streams);
    }
    return usageError(streams, QStringLiteral("不認得的指令「%1」").arg(arguments.first()));
}

}  // namespace corvilo::exchange
