#pragma once

#include <QComboBox>

namespace corvilo::exchange {

// A list box that shows a choice too long for it with an ellipsis at its end ("姓名取自
// First N…"), where QComboBox cuts the text off mid-character with no sign that more
// follows. The opened list and the tool tip still show the whole text.
class ElidingComboBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    // The text as the closed box shows it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textPlace() const;
};

}  // namespace corvilo::exchange
