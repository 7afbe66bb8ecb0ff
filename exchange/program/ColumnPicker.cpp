#include "ColumnPicker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "ColumnMapping.h"
#include "ContactText.h"

namespace corvilo::exchange {

namespace {

constexpr int kPickersPerRow = 3;

}  // namespace

ColumnPicker::ColumnPicker(QWidget* parent)
    : QWidget(parent),
      hint_(new QLabel(QStringLiteral("選了檔案或資料表後,可在此指定各欄位取自哪一欄;"
                                      "未更動時依欄名自動對應。"))) {
    setObjectName(QStringLiteral("columnPicker"));
    hint_->setWordWrap(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int field = 0; field < data::kColumnCount; ++field) {
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("map") +
                              data::kColumnNames[static_cast<size_t>(field)].toString());
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(8);
        // A long header is cut short in the box: the tip and the opened list show it whole.
        connect(picker, &QComboBox::currentTextChanged, picker, &QComboBox::setToolTip);
        auto* label = new QLabel(ContactText::columnHeading(field) + u':');
        label->setBuddy(picker);
        const int row = field / kPickersPerRow;
        const int column = (field % kPickersPerRow) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(picker, row, column + 1);
        grid->setColumnStretch(column + 1, 1);
        pickers_[static_cast<size_t>(field)] = picker;
    }
    grid->addWidget(hint_, grid->rowCount(), 0, 1, kPickersPerRow * 2);
    setColumns({});
}

void ColumnPicker::setColumns(const QStringList& columns) {
    columns_ = columns;
    const ColumnMapping automatic = ColumnMapping::byNames(columns, true);
    for (int field = 0; field < data::kColumnCount; ++field) {
        QComboBox* picker = pickers_[static_cast<size_t>(field)];
        picker->clear();
        picker->addItem(QStringLiteral("(不對應)"));
        picker->addItems(columns);
        picker->view()->setMinimumWidth(picker->view()->sizeHintForColumn(0) + 24);
        const QStringList chosen = automatic.columnsOf(field);
        const int index =
            chosen.isEmpty() ? 0 : static_cast<int>(columns.indexOf(chosen.first())) + 1;
        picker->setCurrentIndex(index);
        automatic_[static_cast<size_t>(field)] = index;
        picker->setEnabled(!columns.isEmpty());
    }
}

QString ColumnPicker::mapText() const {
    bool changed = false;
    QStringList pairs;
    for (int field = 0; field < data::kColumnCount; ++field) {
        const QComboBox* picker = pickers_[static_cast<size_t>(field)];
        changed = changed || picker->currentIndex() != automatic_[static_cast<size_t>(field)];
        if (picker->currentIndex() > 0) {
            pairs.append(data::kColumnNames[static_cast<size_t>(field)].toString() + u'=' +
                         picker->currentText());
        }
    }
    return changed ? pairs.join(u',') : QString();
}

}  // namespace corvilo::exchange
