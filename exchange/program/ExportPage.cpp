#include "ExportPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "FileChooser.h"
#include "JobProgress.h"
#include "KeyboardOrder.h"
#include "LabelledRow.h"
#include "MessageBox.h"
#include "ProgramTitle.h"

namespace corvilo::exchange {

namespace {
const QString kTitle = kProgramTitle.toString();
}

ExportPage::ExportPage(QWidget* parent)
    : QWidget(parent),
      format_(new QComboBox),
      encoding_(new QComboBox),
      file_(new QLineEdit),
      summary_(new QLabel) {
    setObjectName(QStringLiteral("ExportPage"));
    format_->addItems(
        {QStringLiteral("vCard 3.0"), QStringLiteral("vCard 4.0"), QStringLiteral("CSV")});
    encoding_->addItems({QStringLiteral("UTF-8(Excel 可直接開啟)"), QStringLiteral("Big5")});
    auto* browse = new QPushButton(QStringLiteral("選擇檔案(&B)…"));
    browse->setObjectName(QStringLiteral("exportBrowse"));
    file_->setObjectName(QStringLiteral("exportFile"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_);
    fileRow->addWidget(browse);
    auto* run = new QPushButton(QStringLiteral("匯出(&X)"));
    summary_->setWordWrap(true);
    auto* form = new QFormLayout;
    LabelledRow::add(*form, QStringLiteral("格式(&O):"), *format_);
    LabelledRow::add(*form, QStringLiteral("CSV 編碼(&N):"), *encoding_);
    LabelledRow::add(*form, QStringLiteral("檔案(&F):"), *file_, fileRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(summary_, 1);
    layout->addLayout(buttons);
    KeyboardOrder::follow({format_, encoding_, file_, browse, run});
    connect(format_, &QComboBox::currentIndexChanged, this,
            [this](int index) { encoding_->setEnabled(index == 2); });
    encoding_->setEnabled(false);
    connect(browse, &QPushButton::clicked, this, &ExportPage::chooseFile);
    connect(run, &QPushButton::clicked, this, &ExportPage::exportContacts);
}

ExportRequest ExportPage::request() const {
    ExportRequest request;
    request.file = file_->text().trimmed();
    request.options.format = static_cast<ExportFormat>(format_->currentIndex());
    // A Big5 choice stays in the disabled box after a switch back to vCard; testing the format as
    // well makes such an export UTF-8.
    request.options.encoding =
        request.options.format == ExportFormat::Csv && encoding_->currentIndex() == 1
            ? TextEncoding::big5()
            : TextEncoding::utf8();
    return request;
}

void ExportPage::setFile(const QString& file) {
    file_->setText(file);
}

void ExportPage::chooseFile() {
    const bool csv = format_->currentIndex() == 2;
    const QString file = FileChooser::fileToSave(
        this, QStringLiteral("匯出到檔案"),
        csv ? QStringLiteral("contacts.csv") : QStringLiteral("contacts.vcf"),
        csv ? QStringLiteral("CSV 檔 (*.csv)") : QStringLiteral("vCard 檔 (*.vcf)"));
    if (!file.isEmpty()) setFile(file);
}

QString ExportPage::exportContacts() {
    const ExportRequest job = request();
    if (job.file.isEmpty()) {
        platform::MessageBox::show(QStringLiteral("請先選擇要匯出到哪個檔案"),
                                   platform::kStyleInformation, kTitle);
        return {};
    }
    qint64 written = 0;
    QStringList notices;
    platform::Result result = platform::Result::success();
    {
        // The inner block takes the progress dialog down before any message box opens. Notices are
        // gathered during the run and shown after it for the same reason.
        JobProgress progress(this, QStringLiteral("匯出中…"));
        result = runExport(job, &written, progress.handler(),
                           [&notices](const QString& notice) { notices.append(notice); });
    }
    for (const QString& notice : notices)
        platform::MessageBox::show(notice, platform::kStyleInformation, kTitle);
    if (!result) {
        summary_->setText(result.error());
        platform::MessageBox::show(result.error(), platform::kStyleCritical, kTitle);
        return summary_->text();
    }
    // The file name goes in last, so a "%1" or "%2" within it is not taken for a placeholder.
    summary_->setText(QStringLiteral("已匯出 %1 筆聯絡人到 %2").arg(written).arg(job.file));
    platform::MessageBox::show(summary_->text(), platform::kStyleInformation, kTitle);
    return summary_->text();
}

}  // namespace corvilo::exchange
