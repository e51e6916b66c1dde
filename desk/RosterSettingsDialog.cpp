/*
 * Lets the operator edit the roster settings, try the connection and store the result. The
 * constructor builds the fields and fills them from the stored settings through showConfig;
 * config() goes the other way and builds a configuration from the fields. Both testConnection and
 * save start from config(), so a test uses what is typed now, saved or not. Settings are written
 * in save alone, and cancelling leaves them as they were.
 */
#include "RosterSettingsDialog.h"

#include "Dialogs.h"
#include "RosterSettings.h"
#include "RosterStore.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <chrono>

namespace kavrel::desk {

namespace {

// With the key "Port" the tip ends in "（设置 Roster/Port）", the form in which an error from
// ReadRosterSettings is meant to name it.
QString settingTip(const QString& what, const char* key) {
    return QStringLiteral("%1（设置 Roster/%2）").arg(what, QLatin1String(key));
}

} // namespace

// The stored settings are read at the end, because showConfig writes to nearly all of the fields
// and they must exist by then.
RosterSettingsDialog::RosterSettingsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRosterSettings"));
    setWindowTitle(QStringLiteral("名单设置"));

    opt_Local = new QRadioButton(QStringLiteral("本机名单（SQLite）"), this);
    opt_Local->setObjectName(QStringLiteral("opt_Local"));
    opt_Local->setToolTip(settingTip(QStringLiteral("名单存在这台电脑上"), "Store"));
    opt_Server = new QRadioButton(QStringLiteral("名单服务器（PostgreSQL，多个拍照台共用）"), this);
    opt_Server->setObjectName(QStringLiteral("opt_Server"));
    opt_Server->setToolTip(settingTip(QStringLiteral("几个拍照台共用一份名单"), "Store"));
    // One connection is enough: radio buttons with the same parent exclude each other, so choosing
    // the local roster unchecks this one and emits toggled too.
    connect(opt_Server, &QRadioButton::toggled, this, &RosterSettingsDialog::updateEnabled);

    auto lineEdit = [this](const char* name, const QString& tip) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setToolTip(tip);
        return edit;
    };
    txt_Host = lineEdit("txt_Host", settingTip(QStringLiteral("服务器的主机名或地址"), "Host"));
    txt_Port = new QSpinBox(this);
    txt_Port->setObjectName(QStringLiteral("txt_Port"));
    // The bounds ReadRosterSettings accepts, so a port entered here can be read back. The spin box
    // also rules out text that is not a number.
    txt_Port->setRange(1, 65535);
    txt_Port->setToolTip(settingTip(QStringLiteral("服务器端口"), "Port"));
    txt_Database = lineEdit("txt_Database", settingTip(QStringLiteral("数据库名"), "Database"));
    txt_User = lineEdit("txt_User", settingTip(QStringLiteral("数据库用户"), "User"));
    lbl_Password = new QLabel(
        QStringLiteral("密码不保存在设置里：请写进 ~/.pgpass（或 PGPASSFILE 指定的文件），"
                       "或在启动前设置环境变量 PGPASSWORD。"),
        this);
    lbl_Password->setObjectName(QStringLiteral("lbl_Password"));
    lbl_Password->setWordWrap(true);
    txt_Desk = lineEdit("txt_Desk", settingTip(QStringLiteral("这个拍照台在名单里的名称"), "Desk"));
    txt_Pattern = lineEdit(
        "txt_Pattern",
        settingTip(QStringLiteral("照片文件名：{number} 考生号，{idcard} 身份证号，{name} 姓名"),
                   "FileNamePattern"));
    txt_ClaimMinutes = new QSpinBox(this);
    txt_ClaimMinutes->setObjectName(QStringLiteral("txt_ClaimMinutes"));
    // Up to 1440 minutes, the limit ReadRosterSettings applies.
    txt_ClaimMinutes->setRange(1, 24 * 60);
    txt_ClaimMinutes->setSuffix(QStringLiteral(" 分钟"));
    txt_ClaimMinutes->setToolTip(settingTip(
        QStringLiteral("叫到的考生这么久没有存照片，就交回给其他拍照台"), "ClaimMinutes"));

    // Shared by the result of a connection test and, on opening, the message about a stored
    // setting that cannot be read.
    lbl_Test = new QLabel(this);
    lbl_Test->setObjectName(QStringLiteral("lbl_Test"));
    lbl_Test->setWordWrap(true);
    cmd_Test = new QPushButton(QStringLiteral("测试连接"), this);
    cmd_Test->setObjectName(QStringLiteral("cmd_Test"));
    cmd_Save = new QPushButton(QStringLiteral("保存"), this);
    cmd_Save->setObjectName(QStringLiteral("cmd_Save"));
    // As the default button it is pressed by Enter in a text field.
    cmd_Save->setDefault(true);
    cmd_Save->setToolTip(QStringLiteral("保存 (Enter)"));
    cmd_Cancel = new QPushButton(QStringLiteral("取消"), this);
    cmd_Cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    cmd_Cancel->setToolTip(QStringLiteral("取消 (Esc)"));
    connect(cmd_Test, &QPushButton::clicked, this, &RosterSettingsDialog::testConnection);
    connect(cmd_Save, &QPushButton::clicked, this, &RosterSettingsDialog::save);
    connect(cmd_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* server = new QFormLayout;
    server->addRow(QStringLiteral("主机："), txt_Host);
    server->addRow(QStringLiteral("端口："), txt_Port);
    server->addRow(QStringLiteral("数据库："), txt_Database);
    server->addRow(QStringLiteral("用户："), txt_User);
    server->addRow(lbl_Password);
    auto* desk = new QFormLayout;
    desk->addRow(QStringLiteral("拍照台名称："), txt_Desk);
    desk->addRow(QStringLiteral("照片文件名："), txt_Pattern);
    desk->addRow(QStringLiteral("叫号保留："), txt_ClaimMinutes);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmd_Test);
    buttons->addStretch();
    buttons->addWidget(cmd_Save);
    buttons->addWidget(cmd_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(opt_Local);
    layout->addWidget(opt_Server);
    layout->addLayout(server);
    layout->addLayout(desk);
    layout->addWidget(lbl_Test);
    layout->addLayout(buttons);

    QString error;
    const std::optional<roster::SessionConfig> stored = ReadRosterSettings(&error);
    // When reading fails there is no partial result, so the fields start from a default
    // SessionConfig. Saving then replaces the stored values with what the fields show.
    showConfig(stored.value_or(roster::SessionConfig()));
    if (!stored) {
        // Show what can be shown; the stored text that is wrong is named.
        lbl_Test->setText(error);
    }
}

// Fills the fields from a configuration. An empty database or desk name is shown as its default,
// so the operator sees a usable value instead of a blank.
void RosterSettingsDialog::showConfig(const roster::SessionConfig& config) {
    const roster::StoreConfig& store = config.store;
    opt_Server->setChecked(store.kind == roster::StoreKind::Postgres);
    opt_Local->setChecked(store.kind == roster::StoreKind::Sqlite);
    txt_Host->setText(store.host);
    txt_Port->setValue(store.port);
    txt_Database->setText(store.database.isEmpty() ? QStringLiteral("kavrel") : store.database);
    txt_User->setText(store.user);
    txt_Desk->setText(store.desk.isEmpty() ? roster::DefaultDeskName() : store.desk);
    txt_Pattern->setText(config.pattern.text());
    // The spin box takes whole minutes and pulls a value outside 1 to 1440 to the nearer bound.
    txt_ClaimMinutes->setValue(static_cast<int>(
        std::chrono::duration_cast<std::chrono::minutes>(store.claimTimeout).count()));
    // toggled is emitted on a change only. For a local roster opt_Server was unchecked before and
    // stays so, and without this call the server fields would remain enabled.
    updateEnabled();
}

// Disabled fields keep their text, so switching to the local roster and back loses nothing.
void RosterSettingsDialog::updateEnabled() {
    const bool server = opt_Server->isChecked();
    for (QWidget* field :
         std::initializer_list<QWidget*>{txt_Host, txt_Port, txt_Database, txt_User, lbl_Password})
        field->setEnabled(server);
}

// Builds the configuration from the fields without judging it: the pattern may carry an error,
// which save checks. The server fields are taken over for a local roster too, so they are stored
// and are there again after a later switch.
roster::SessionConfig RosterSettingsDialog::config() const {
    roster::SessionConfig config;
    roster::StoreConfig& store = config.store;
    store.kind = opt_Server->isChecked() ? roster::StoreKind::Postgres : roster::StoreKind::Sqlite;
    store.host = txt_Host->text().trimmed();
    store.port = txt_Port->value();
    store.database = txt_Database->text().trimmed();
    store.user = txt_User->text().trimmed();
    store.desk = txt_Desk->text().trimmed();
    // A cleared desk name falls back to the default, as it does in ReadRosterSettings.
    if (store.desk.isEmpty())
        store.desk = roster::DefaultDeskName();
    store.claimTimeout = std::chrono::minutes(txt_ClaimMinutes->value());
    // Not trimmed, unlike the other texts: blanks in a pattern are passed on as typed.
    config.pattern = roster::FileNamePattern(txt_Pattern->text());
    return config;
}

// Opens a store of its own for the test and closes it on return, since the unique_ptr is local. It
// runs in the calling thread, so the dialog does not respond until the store has answered or
// failed. The outcome goes to lbl_Test and to the return value; the button ignores the latter.
bool RosterSettingsDialog::testConnection() {
    roster::StoreError error;
    const std::unique_ptr<roster::RosterStore> store =
        roster::RosterStore::open(config().store, &error);
    if (!store) {
        lbl_Test->setText(error.message);
        return false;
    }
    // Opening alone does not settle it: the test passes only if the examinees can be counted as
    // well.
    const auto counts = store->counts();
    lbl_Test->setText(counts.ok() ? QStringLiteral("连接成功：%1，共 %2 名考生")
                                        .arg(store->config().place())
                                        .arg(counts.value.total)
                                  : counts.error.message);
    return counts.ok();
}

// Returns false and keeps the dialog open when the pattern is bad, so the operator can correct it.
// No connection is tried, which allows settings to be stored while the server is down.
bool RosterSettingsDialog::save() {
    const roster::SessionConfig chosen = config();
    // The one check needed before writing: the store kind comes from a radio button, and port and
    // minutes are bounded by their spin boxes.
    if (!chosen.pattern.error().isEmpty()) {
        AppDialogs().message(this, chosen.pattern.error(), MessageIcon::Warning);
        return false;
    }
    // Written before accept(), so that whoever reacts to the accepted dialog already reads the new
    // settings.
    WriteRosterSettings(chosen);
    accept();
    return true;
}

} // namespace kavrel::desk
