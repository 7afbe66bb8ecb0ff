#pragma once

#include <QMainWindow>

#include "ProgramState.h"
#include "RecordCursor.h"

class QLabel;

// The phone book's main window: the current contact of the record cursor, the record
// commands and the status line.
class frmmain : public QMainWindow {
    Q_OBJECT

public:
    explicit frmmain(QWidget* parent = nullptr);
    ~frmmain() override;

    corvilo::data::RecordCursor& Adodc1() { return cursor_; }
    const corvilo::data::RecordCursor& Adodc1() const { return cursor_; }
    ProgramState& state() { return state_; }

    QString statusText() const;
    void setStatusText(const QString& text);

private:
    void Load();
    void openCursor();

    ProgramState state_;
    corvilo::data::RecordCursor cursor_;
    QLabel* statusPanel_ = nullptr;
};
