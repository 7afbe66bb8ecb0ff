#pragma once

#include <QWidget>

#include "ExchangeRequest.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvilo::exchange {

class ColumnPicker;

// The import page: the file, its format and encoding, for an Access file its table, for a
// CSV or Access file which column fills which field, whether to skip bad contacts; 預覽 shows what
// the import would do without writing anything, 匯入 does it.
class ImportPage : public QWidget {
    Q_OBJECT

public:
    explicit ImportPage(QWidget* parent = nullptr);

    // What the page's fields ask for.
    ImportRequest request() const;
    void setFile(const QString& file);

    // Both return what was shown in the summary line.
    QString preview();
    QString import();

    ColumnPicker* columnPicker() const { return map_; }

private:
    void layOut(QPushButton* browse);
    void chooseFile();
    void fileChanged();
    void loadColumns();
    QString runJob(bool dryRun);

    QLineEdit* file_;
    QComboBox* format_;
    QComboBox* encoding_;
    QComboBox* table_;
    ColumnPicker* map_;
    QCheckBox* skipBad_;
    QLabel* summary_;
    QPushButton* preview_;
    QPushButton* import_;
};

}  // namespace corvilo::exchange
