/*
 * Builds a grid with one drop-down list per contact field and turns what is selected there into a
 * column choice. setColumns runs the automatic match first; fillList then rebuilds each list from
 * it and records the index the list starts at. choice compares the current indexes with the
 * recorded ones, so the lists and automaticIndex_ must be refilled together. What an entry means
 * is read from its data, not from its position.
 */
#include "ColumnPicker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "AccessibleLabels.h"
#include "ContactText.h"
#include "ElidingComboBox.h"

namespace corvilo::exchange {

namespace {

constexpr int kPickersPerRow = 3;

// What an entry of a list stands for, kept as its data: a column's index, or one of these.
constexpr int kNoColumn = -1;
// Both markers are negative, so neither can be taken for a column index, which starts at 0; choice
// relies on that when it tests for entry >= 0.
constexpr int kComposedName = -2;

bool isNameField(int field) {
    return field == data::kCName || field == data::kEName;
}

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
        auto* picker = new ElidingComboBox;
        picker->setObjectName(QStringLiteral("map") +
                              data::kColumnNames[static_cast<size_t>(field)].toString());
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(8);
        // A long header is cut short in the box: the tip and the opened list show it whole.
        connect(picker, &QComboBox::currentIndexChanged, picker,
                [this, field, picker](int index) { picker->setToolTip(tipFor(field, index)); });
        auto* label = new QLabel(ContactText::columnHeading(field) + u':');
        platform::AccessibleLabels::tie(*label, *picker);
        // Label and list take two grid columns: field 4 lands in row 1, its label in column 2 and
        // its list in column 3.
        const int row = field / kPickersPerRow;
        const int column = (field % kPickersPerRow) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(picker, row, column + 1);
        grid->setColumnStretch(column + 1, 1);
        pickers_[static_cast<size_t>(field)] = picker;
    }
    grid->addWidget(hint_, grid->rowCount(), 0, 1, kPickersPerRow * 2);
    // Has to come last: fillList uses the picker of every field.
    setColumns({}, false);
}

void ColumnPicker::setColumns(const QStringList& columns, bool foreignHeaders) {
    columns_ = columns;
    automatic_ = ColumnMapping::byNames(columns, foreignHeaders);
    for (int field = 0; field < data::kColumnCount; ++field) fillList(field);
}

// "(不對應)", the composed name where the source has name columns, then the columns; at
// what the automatic match takes.
void ColumnPicker::fillList(int field) {
    QComboBox* picker = pickers_[static_cast<size_t>(field)];
    picker->clear();
    picker->addItem(QStringLiteral("(不對應)"), kNoColumn);
    const QStringList nameColumns = automatic_.nameColumns();
    if (isNameField(field) && !nameColumns.isEmpty())
        picker->addItem(QStringLiteral("姓名取自 ") + nameColumns.join(QStringLiteral("、")),
                        kComposedName);
    for (int column = 0; column < columns_.size(); ++column)
        picker->addItem(columns_[column], column);
    picker->view()->setMinimumWidth(picker->view()->sizeHintForColumn(0) + 24);

    // findData turns a column's index into its position in the list, which varies: column 0 stands
    // at position 1, or at 2 where the composed name comes before it.
    const QList<int>& chosen = automatic_.columnIndexesOf(field);
    int index = 0;
    if (!chosen.isEmpty())
        index = picker->findData(chosen.first());
    else if (automatic_.takesComposedName(field))
        index = picker->findData(kComposedName);
    // Recorded before setCurrentIndex, whose signal runs tipFor, which compares against it.
    automaticIndex_[static_cast<size_t>(field)] = index;
    picker->setCurrentIndex(index);
    // Set here as well, because setCurrentIndex emits nothing when the index does not change:
    // position 0 became current as soon as the first entry was added, and the tip made then saw
    // the previous automaticIndex_.
    picker->setToolTip(tipFor(field, index));
    picker->setEnabled(!columns_.isEmpty());
}

QString ColumnPicker::tipFor(int field, int index) const {
    const QComboBox* picker = pickers_[static_cast<size_t>(field)];
    const int entry = picker->itemData(index).toInt();
    if (entry == kComposedName) {
        return QStringLiteral(
                   "取自 %1:有完整姓名時用它,否則由姓和名組成;只用於沒有其他姓名的聯絡人。"
                   "中文姓名和英文姓名都選這一項時,含中文字的姓名填入中文姓名,其餘填入英文姓名。")
            .arg(automatic_.nameColumns().join(QStringLiteral("、")));
    }
    QString tip = picker->itemText(index);
    const QStringList automatic = automatic_.columnsOf(field);
    // The list shows only the first matched column. For a field matched to A, B and C the tip
    // names A, then B and C as the ones tried when it is empty; picking another entry drops this
    // part.
    if (index == automaticIndex_[static_cast<size_t>(field)] && automatic.size() > 1) {
        tip += QStringLiteral("\n空白時依序取自 %1;其餘有值的存入備註。")
                   .arg(automatic.mid(1).join(QStringLiteral("、")));
    }
    return tip;
}

std::optional<ColumnChoice> ColumnPicker::choice() const {
    bool changed = false;
    for (int field = 0; field < data::kColumnCount; ++field) {
        changed = changed || pickers_[static_cast<size_t>(field)]->currentIndex() !=
                                 automaticIndex_[static_cast<size_t>(field)];
    }
    // Nothing rather than a copy of the automatic match, which leaves the matching by names to the
    // import.
    if (!changed) return std::nullopt;
    ColumnChoice choice;
    for (int field = 0; field < data::kColumnCount; ++field) {
        const QComboBox* picker = pickers_[static_cast<size_t>(field)];
        // An untouched list hands on its whole match: with columns 2 and 5 matched, both are added
        // although the list shows only column 2.
        if (picker->currentIndex() == automaticIndex_[static_cast<size_t>(field)]) {
            for (const int column : automatic_.columnIndexesOf(field))
                addColumn(choice, field, column);
            if (automatic_.takesComposedName(field)) choice.addComposedName(field);
            continue;
        }
        // An entry of kNoColumn passes both tests below, so the field is simply left out of the
        // choice.
        const int entry = picker->currentData().toInt();
        if (entry == kComposedName)
            choice.addComposedName(field);
        else if (entry >= 0)
            addColumn(choice, field, entry);
    }
    return choice;
}

void ColumnPicker::continueKeyboardOrder(QWidget* before, QWidget* after) const {
    // Row by row, as the pickers stand: three to a row.
    QWidget* previous = before;
    for (QComboBox* picker : pickers_) {
        QWidget::setTabOrder(previous, picker);
        previous = picker;
    }
    QWidget::setTabOrder(previous, after);
}

// By its name, and which of the columns so named it is.
void ColumnPicker::addColumn(ColumnChoice& choice, int field, int column) const {
    // Counts the columns of the same name before this one: in Phone, Name, Phone the first Phone
    // gets 0 and the last gets 1.
    const QString& name = columns_[column];
    choice.add(field, name, static_cast<int>(columns_.first(column).count(name)));
}

}  // namespace corvilo::exchange
