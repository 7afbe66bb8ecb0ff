#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QLabel;
class QPushButton;

namespace corvilo {

// The About box: the program's icon, name and version, the credit, the web-site line, the
// disclaimer, a button that closes it and one that starts the system information tool.
// Modeless and without an owner; there is at most one, and closing it unloads it.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    // Shows the box, loading it first when it is not loaded; an open box is only brought
    // to the front. Returns the box.
    static frmAbout* showAbout();
    // The loaded box, or null.
    static frmAbout* loaded();

    // The version line: "版本 " + major.minor.revision.
    static QString versionLine();

    // Starts the system information tool named by the registry, or says that there is none.
    void StartSysInfo();

    // Reads the value `subKeyRef` of the key `keyName` below `keyRoot` into `keyVal`:
    // true when it was read. A text value (type 1) gives its text, a number (type 4) its
    // bytes in hexadecimal after "&h", other types leave `keyVal` as it was. On failure
    // `keyVal` becomes empty.
    static bool GetKeyValue(std::uint32_t keyRoot, const QString& keyName, const QString& subKeyRef,
                            QString& keyVal);

    QLabel* picIcon() const { return picIcon_; }
    QLabel* lblTitle() const { return lblTitle_; }
    QLabel* lblVersion() const { return lblVersion_; }
    QLabel* Label1() const { return label1_; }
    QLabel* lblDescription() const { return lblDescription_; }
    QLabel* lblDisclaimer() const { return lblDisclaimer_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdSysInfo() const { return cmdSysInfo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    frmAbout();
    void buildControls();
    void Load();

    QLabel* picIcon_ = nullptr;
    QLabel* lblTitle_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* lblDescription_ = nullptr;
    QLabel* lblDisclaimer_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdSysInfo_ = nullptr;
};

}  // namespace corvilo
