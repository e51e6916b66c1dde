#pragma once

#include "RosterSession.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kavrel::desk {

// 名单设置: where the desk's roster is (this machine, or a PostgreSQL server that several desks
// share), the desk's name, the photo file name pattern and the claim time. Shows the settings
// as stored; 保存 stores them (refusing a bad pattern), 测试连接 tries the server. No password
// field: the password goes into libpq's password file or PGPASSWORD, never into the settings.
class RosterSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit RosterSettingsDialog(QWidget* parent = nullptr);

    // The configuration as the fields give it.
    roster::SessionConfig config() const;
    // Opens the roster with the fields' configuration and says how that went in the dialog.
    // True when it opened.
    bool testConnection();
    // Stores the fields (keys::Roster*) and accepts the dialog; a bad pattern is reported
    // instead and nothing is stored.
    bool save();

private:
    void showConfig(const roster::SessionConfig& config);
    void updateEnabled();

    QRadioButton* opt_Local;
    QRadioButton* opt_Server;
    QLineEdit* txt_Host;
    QSpinBox* txt_Port;
    QLineEdit* txt_Database;
    QLineEdit* txt_User;
    QLabel* lbl_Password;
    QLineEdit* txt_Desk;
    QLineEdit* txt_Pattern;
    QSpinBox* txt_ClaimMinutes;
    QLabel* lbl_Test;
    QPushButton* cmd_Test;
    QPushButton* cmd_Save;
    QPushButton* cmd_Cancel;
};

} // namespace kavrel::desk
