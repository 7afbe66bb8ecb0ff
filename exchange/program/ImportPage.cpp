#include "ImportPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>

#include "ColumnPicker.h"
#include "CsvFileSource.h"
#include "FileChooser.h"
#include "JetDatabase.h"
#include "JobProgress.h"
#include "KeyboardOrder.h"
#include "LabelledRow.h"
#include "MessageBox.h"
#include "ProgramTitle.h"

namespace corvilo::exchange {

namespace {

const QString kTitle = kProgramTitle.toString();

// What a read that came to the file's end found.
QString details(const ImportSummary& summary) {
    QStringList lines;
    lines.append(QStringLiteral("檔案中的聯絡人:%1 筆").arg(summary.read));
    for (const SourceProblem& problem : summary.problems) lines.append(problem.message);
    // One line for each kind of data left out, with its count: a key X with the value 3 ends in
    // "X(3 項)".
    for (auto it = summary.skippedProperties.cbegin(); it != summary.skippedProperties.cend(); ++it)
        lines.append(QStringLiteral("未對應的資料:%1(%2 項)").arg(it.key()).arg(it.value()));
    if (!summary.unusedColumns.isEmpty())
        lines.append(
            QStringLiteral("未對應的欄:%1").arg(summary.unusedColumns.join(QStringLiteral("、"))));
    return lines.join(u'\n');
}

// A failed read stopped where it failed: what it had counted by then is no count of the
// file, so beside the error stand only the problems it does not tell already and the
// columns no field takes, which the header alone decides.
QString detailsOfFailure(const QString& error, const ImportSummary& summary) {
    QStringList lines{error};
    for (const SourceProblem& problem : summary.problems) {
        // An error text that already quotes a problem's message would otherwise show it twice:
        // with the error "A: B" and the problems "B" and "C", only "C" is added.
        if (!error.contains(problem.message)) lines.append(problem.message);
    }
    if (!summary.unusedColumns.isEmpty())
        lines.append(
            QStringLiteral("未對應的欄:%1").arg(summary.unusedColumns.join(QStringLiteral("、"))));
    return lines.join(u'\n');
}

}  // namespace

ImportPage::ImportPage(QWidget* parent)
    : QWidget(parent),
      file_(new QLineEdit),
      format_(new QComboBox),
      encoding_(new QComboBox),
      table_(new QComboBox),
      map_(new ColumnPicker),
      skipBad_(new QCheckBox(QStringLiteral("略過有問題的聯絡人,只匯入好的(&K)"))),
      summary_(new QLabel),
      preview_(new QPushButton(QStringLiteral("預覽(&P)"))),
      import_(new QPushButton(QStringLiteral("匯入(&M)"))) {
    setObjectName(QStringLiteral("ImportPage"));
    file_->setObjectName(QStringLiteral("importFile"));
    auto* browse = new QPushButton(QStringLiteral("選擇檔案(&B)…"));
    browse->setObjectName(QStringLiteral("importBrowse"));
    format_->addItems({QStringLiteral("自動判斷"), QStringLiteral("vCard"), QStringLiteral("CSV"),
                       QStringLiteral("Access")});
    encoding_->addItems(
        {QStringLiteral("自動判斷"), QStringLiteral("UTF-8"), QStringLiteral("Big5")});
    table_->setEditable(true);
    table_->setObjectName(QStringLiteral("importTable"));
    table_->setEnabled(false);  // until an Access file is chosen
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setObjectName(QStringLiteral("importSummary"));

    layOut(browse);
    connect(browse, &QPushButton::clicked, this, &ImportPage::chooseFile);
    connect(file_, &QLineEdit::editingFinished, this, &ImportPage::fileChanged);
    connect(format_, &QComboBox::currentIndexChanged, this, &ImportPage::fileChanged);
    connect(encoding_, &QComboBox::currentIndexChanged, this, &ImportPage::loadColumns);
    connect(table_, &QComboBox::currentTextChanged, this, &ImportPage::loadColumns);
    connect(preview_, &QPushButton::clicked, this, &ImportPage::preview);
    connect(import_, &QPushButton::clicked, this, &ImportPage::import);
}

void ImportPage::layOut(QPushButton* browse) {
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    LabelledRow::add(*form, QStringLiteral("檔案(&F):"), *file_, fileRow);
    LabelledRow::add(*form, QStringLiteral("格式(&O):"), *format_);
    LabelledRow::add(*form, QStringLiteral("編碼(&N):"), *encoding_);
    LabelledRow::add(*form, QStringLiteral("資料表(&T):"), *table_);
    form->addRow(QString(), skipBad_);
    auto* mapping = new QGroupBox(QStringLiteral("欄位對應"));
    auto* mappingLayout = new QVBoxLayout(mapping);
    mappingLayout->addWidget(map_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(preview_);
    buttons->addWidget(import_);
    // The summary scrolls within what room is left: however long a message, the lists above
    // keep their height and the buttons stay in view.
    auto* summaryArea = new QScrollArea;
    summaryArea->setWidget(summary_);
    summaryArea->setWidgetResizable(true);
    summaryArea->setFrameShape(QFrame::NoFrame);
    summaryArea->setAccessibleName(QStringLiteral("預覽與匯入的結果"));
    summaryArea->viewport()->setAutoFillBackground(false);
    summary_->setAutoFillBackground(false);  // on the page's own background, as before
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mapping);
    layout->addWidget(summaryArea, 1);
    layout->addLayout(buttons);
    KeyboardOrder::follow({file_, browse, format_, encoding_, table_, skipBad_});
    map_->continueKeyboardOrder(skipBad_, summaryArea);
    KeyboardOrder::follow({summaryArea, preview_, import_});
}

ImportRequest ImportPage::request() const {
    ImportRequest request;
    request.file = file_->text().trimmed();
    // For row 0 the format stays unset, and fileChanged() and loadColumns() then go by
    // guessImportFormat().
    if (format_->currentIndex() > 0)
        request.format = static_cast<ImportFormat>(format_->currentIndex() - 1);
    // Row 0 sets nothing here, which leaves the request's own default encoding in place.
    if (encoding_->currentIndex() == 1) request.encoding = TextEncoding::utf8();
    if (encoding_->currentIndex() == 2) request.encoding = TextEncoding::big5();
    request.table = table_->currentText().trimmed();
    request.map = map_->choice();
    request.options.skipBad = skipBad_->isChecked();
    return request;
}

void ImportPage::setFile(const QString& file) {
    file_->setText(file);
    fileChanged();
}

void ImportPage::chooseFile() {
    const QString file = FileChooser::fileToOpen(
        this, QStringLiteral("選擇要匯入的檔案"),
        QStringLiteral("通訊錄檔案 (*.vcf *.vcard *.csv *.mdb *.accdb);;所有檔案 (*)"));
    if (!file.isEmpty()) setFile(file);
}

// An Access file offers its tables to choose from; a CSV file or an Access table its
// columns to map.
void ImportPage::fileChanged() {
    {
        // Clearing the box would fire currentTextChanged and so loadColumns() in the middle of the
        // change. The signals are held back and loadColumns() runs once, at the end.
        const QSignalBlocker quiet(table_);
        table_->clear();
    }
    summary_->clear();
    // Read only after the table box was emptied, so no table name of the previous file gets into
    // the request.
    const ImportRequest current = request();
    const auto format = current.format ? current.format : guessImportFormat(current.file);
    // Only an Access file has tables to choose from.
    table_->setEnabled(format == ImportFormat::Access);
    // The first table added to an empty box becomes the current one, which would again fire
    // loadColumns(); the blocker leaves that to the call below, which then finds the first table
    // selected. A database that does not open leaves the list empty, and its error is not shown at
    // this point.
    if (format == ImportFormat::Access) {
        QString error;
        const QSignalBlocker quiet(table_);
        if (const auto database = JetDatabase::open(
                current.file, QString::fromLatin1(JetDatabase::kDefaultCodePage), &error))
            table_->addItems(database->tables());
    }
    loadColumns();
}

void ImportPage::loadColumns() {
    const ImportRequest current = request();
    const auto format = current.format ? current.format : guessImportFormat(current.file);
    QStringList columns;
    // The header is read in the chosen encoding, since that decides how the column names come out;
    // this is why a change of encoding leads here too.
    if (format == ImportFormat::Csv) {
        (void)CsvFileSource::readHeader(current.file, current.encoding, &columns);
    } else if (format == ImportFormat::Access && !current.table.isEmpty()) {
        QString error;
        if (const auto database = JetDatabase::open(
                current.file, QString::fromLatin1(JetDatabase::kDefaultCodePage), &error))
            (void)database->columns(current.table, &columns);
    }
    // A file whose columns cannot be read shows none; the import then says why. Only a CSV
    // import knows the headers of other address books.
    map_->setColumns(columns, format == ImportFormat::Csv);
}

QString ImportPage::preview() {
    return runJob(true);
}

QString ImportPage::import() {
    return runJob(false);
}

QString ImportPage::runJob(bool dryRun) {
    ImportRequest job = request();
    // request() knows nothing of dry runs; this flag is the one difference between the jobs of 預覽
    // and 匯入.
    job.options.dryRun = dryRun;
    if (job.file.isEmpty()) {
        platform::MessageBox::show(QStringLiteral("請先選擇要匯入的檔案"),
                                   platform::kStyleInformation, kTitle);
        return {};
    }
    // An unset map passes on to the import. Only a map that is there but holds no entry is
    // refused, as no field would be filled.
    if (job.map && job.map->isEmpty()) {
        summary_->setText(
            QStringLiteral("每個欄位都設為「(不對應)」,沒有資料可匯入;請至少為一個欄位選一欄。"));
        platform::MessageBox::show(summary_->text(), platform::kStyleInformation, kTitle);
        return summary_->text();
    }
    ImportSummary summary;
    QStringList notices;
    platform::Result result = platform::Result::success();
    {
        // The block ends the progress dialog before the notices and the result are shown, so no
        // message box opens while it is still up.
        JobProgress progress(this, dryRun ? QStringLiteral("檢查中…") : QStringLiteral("匯入中…"));
        result = runImport(job, summary, progress.handler(),
                           [&notices](const QString& notice) { notices.append(notice); });
    }
    for (const QString& notice : notices)
        platform::MessageBox::show(notice, platform::kStyleInformation, kTitle);
    if (!result) {
        summary_->setText(detailsOfFailure(result.error(), summary));
        // A cancel is the user's own choice, not a fault.
        platform::MessageBox::show(
            result.error(),
            summary.cancelled ? platform::kStyleInformation : platform::kStyleCritical, kTitle);
        return summary_->text();
    }
    // The label gets the one-line result with the details below it. A preview stops at that; a
    // real import also shows the one line in a message box.
    summary_->setText(summary.oneLine(dryRun) + u'\n' + details(summary));
    if (!dryRun)
        platform::MessageBox::show(summary.oneLine(false), platform::kStyleInformation, kTitle);
    return summary_->text();
}

}  // namespace corvilo::exchange
