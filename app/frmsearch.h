#pragma once

#include <QWidget>
#include <optional>

#include "ContactForm.h"
#include "SearchContext.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvilo {

// The search dialog: the prompt of the chosen search, a text box and the buttons "搜尋" and
// "取消". It is modeless and has no owner; closing it deletes it, so the next search menu
// item builds it afresh.
class frmsearch : public QWidget {
    Q_OBJECT

public:
    explicit frmsearch(SearchContext context);
    ~frmsearch() override;
    Q_DISABLE_COPY_MOVE(frmsearch)

    // Shows the prompt now held in SearchPrompt; a second search item chosen while the
    // dialog is open changes only the label.
    void refreshPrompt();

    QLabel* Label1() const { return label1_; }
    QLineEdit* Text1() const { return text1_; }
    QPushButton* Command1() const { return command1_; }
    QPushButton* Command2() const { return command2_; }

    // The search, as a click on "搜尋" runs it.
    void Command1_Click();
    // Cancel: closes the dialog and changes nothing else.
    void Command2_Click();

Q_SIGNALS:
    // The dialog has closed and is about to be deleted.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Load();
    // The search whose prompt SearchPrompt holds, or null.
    const SearchField* searchedColumn() const;
    bool runPasses(int column, const QString& value);
    void restoreSavedPosition();
    void reportNotFound();
    void reportFailure(const QString& what);
    void unload();

    SearchContext context_;
    QLabel* label1_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
    bool unloaded_ = false;
};

}  // namespace corvilo
