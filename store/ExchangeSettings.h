#pragma once

#include <QSettings>
#include <memory>

namespace corvilo::data {

// Where CorviloExchange keeps its settings (the sync accounts, never a password): a file
// of the user's, ~/.config/corvilo/CorviloExchange.conf. The uninstaller removes it with
// the data file, so both ask here.
class ExchangeSettings {
public:
    static std::unique_ptr<QSettings> open();
    // The file's native path, whether it exists or not, and the folder that holds it.
    static QString filePath();
    static QString folder();
    // The group that holds the sync accounts, and whether the file has any.
    static QString accountsGroup();
    static bool hasAccounts();
};

}  // namespace corvilo::data
