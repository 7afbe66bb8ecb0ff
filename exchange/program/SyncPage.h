#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include "CardDavClient.h"
#include "Result.h"
#include "SyncAccount.h"
#include "SyncSummary.h"

class QComboBox;
class QGroupBox;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvilo::exchange {

// The sync page: sets up a CardDAV account (server address, user name, password; the
// address books found there, one of them chosen; a self-signed certificate only once the
// user accepted its fingerprint; plain http to another machine only after a warning),
// edits or removes one, and syncs an account now, with progress and a summary. The work is
// the account service's, run on a thread of its own (BackgroundWork) so that the window
// keeps answering, and stopped by 取消.
class SyncPage : public QWidget {
    Q_OBJECT

public:
    explicit SyncPage(QWidget* parent = nullptr);

    // Fills the set-up fields, as the user types them.
    void setServer(const QString& address, const QString& user, const QString& password,
                   const QString& accountName = QString());
    // Looks for the address books at the server; true when some were found.
    bool findBooks();
    // Keeps the account with the address book chosen; true when it was kept.
    bool saveAccount();
    // Syncs the account chosen now; returns the summary shown.
    QString syncNow();
    // Puts the account chosen into the set-up fields, to be changed and saved again; false
    // when there is none. A password left empty stays as it is.
    bool editAccount();
    // Removes the account chosen (its settings, password and sync state) once the user
    // agreed; true when it was removed.
    bool removeAccount();

    // What a sync did, a fact a line.
    static QString summaryText(int sent, int received, int deletedHere, int deletedThere,
                               int conflicts);

    QStringList bookChoices() const;
    QStringList accountNames() const;

private:
    QWidget* setupBox();
    void connectSetup();
    QLayout* accountRow();
    // The account being edited, or none when the fields set up a new one.
    void setEditing(const QString& name);
    sync::SyncAccount accountFromFields() const;
    // Plain http to another machine only once the user agreed; false when refused.
    bool permitAddress(sync::SyncAccount& account);
    // Discovery, trusting a self-signed certificate once the user accepted its fingerprint.
    sync::DavOutcome discover(sync::SyncAccount& account, QList<sync::AddressBookInfo>* books);
    bool confirmInsecure(const QUrl& server);
    bool confirmCertificate(const QUrl& server, const QString& fingerprint);
    // Whether the password may go to `other`, where the server `given` points.
    bool confirmOrigin(const QUrl& given, const QUrl& other);
    void showBooks(const QList<QUrl>& urls, const QStringList& names);
    void refreshAccounts();
    // One sync on a thread of its own, the window answering; `cancelled` when the user
    // pressed 取消.
    platform::Result syncInBackground(const sync::SyncAccount& account, sync::SyncSummary* summary,
                                      bool allowMassDelete, bool* cancelled);
    void updateWarning();

    QLineEdit* name_;
    QLineEdit* server_;
    QLineEdit* user_;
    QLineEdit* password_;
    QComboBox* books_;
    QPushButton* findButton_ = nullptr;
    QPushButton* save_;
    QLabel* warning_;
    QComboBox* accounts_;
    QPushButton* syncNow_ = nullptr;
    QPushButton* edit_;
    QPushButton* remove_;
    QPushButton* newAccount_;
    QGroupBox* setup_ = nullptr;
    QLabel* summary_;
    QString editing_;  // the account in the fields, when editing one
    QList<QUrl> bookUrls_;
    QString fingerprint_;  // accepted by the user for the server in the fields
    bool allowInsecure_ = false;
    // Found for the server in the fields: origins the user allowed, and Basic asked for.
    QStringList allowedOrigins_;
    bool basicKnown_ = false;
};

}  // namespace corvilo::exchange
