#pragma once

#include <QObject>
#include <QPointer>
#include <QStringView>
#include <functional>

#include "SearchContext.h"

class QAction;

namespace corvilo {

class frmsearch;

// The five items of the Search menu. Each stores its prompt in SearchPrompt and shows the
// search dialog, loading it when it is not open and only bringing it to the front when it is.
class SearchMenu : public QObject {
    Q_OBJECT

public:
    SearchMenu(SearchContext context, QObject* parent = nullptr);
    ~SearchMenu() override;
    Q_DISABLE_COPY_MOVE(SearchMenu)

    // Connects the menu items scname, sename, stp, semail and sicq, looked up by name.
    void connectItems(const std::function<QAction*(QStringView)>& menuAction);

    // The handler of a search item, given its prompt.
    void open(QStringView prompt);

    // The open dialog, or null when it is not loaded.
    frmsearch* dialog() const;

private:
    SearchContext context_;
    QPointer<frmsearch> dialog_;
};

}  // namespace corvilo
