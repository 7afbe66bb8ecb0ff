#pragma once

#include <QWidget>

#include "ExchangeRequest.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace corvilo::exchange {

// The export page: the format (vCard 3.0, vCard 4.0, CSV), the CSV's encoding, the file.
class ExportPage : public QWidget {
    Q_OBJECT

public:
    explicit ExportPage(QWidget* parent = nullptr);

    ExportRequest request() const;
    void setFile(const QString& file);
    // Runs the export; returns the summary line shown.
    QString exportContacts();

private:
    void chooseFile();

    QComboBox* format_;
    QComboBox* encoding_;
    QLineEdit* file_;
    QLabel* summary_;
};

}  // namespace corvilo::exchange
