#pragma once

#include <QTabWidget>
#include <QWidget>

namespace corvilo::exchange {

// The window titled kProgramTitle: one page per task (匯入, 匯出, 同步 with a CardDAV
// server), each a widget of its own, so a further task is one more page. A contact file
// dragged onto any part of it opens on the import page.
class ExchangeWindow : public QWidget {
    Q_OBJECT

public:
    explicit ExchangeWindow(QWidget* parent = nullptr);

    // Shows the import page with `file` chosen, as when the file manager opens a file.
    void openForImport(const QString& file);

    // Adds a page after the others.
    void addPage(QWidget* page, const QString& caption);
    QTabWidget* pages() const { return pages_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes a drag of a contact file wherever in the window it is dropped: a text box
    // would otherwise take the file's address as text.
    void watchDrops(QWidget* widget);
    bool takeDrop(QEvent* event);

    QTabWidget* pages_;
};

}  // namespace corvilo::exchange
