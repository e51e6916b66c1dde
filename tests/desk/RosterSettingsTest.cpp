// The roster's settings and the dialog that edits them.

#include "RosterSettings.h"
#include "RosterFixtures.h"
#include "RosterSettingsDialog.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace kavrel::desk {
namespace {

// Checks how stored settings become a session configuration, and how the settings dialog writes,
// reloads and tries them. Reading gives either a complete configuration or nothing plus an error
// text naming the offending key. The dialog is driven through its named fields, and what it saved
// is read back with the same function the desk uses. Settings outlast a single test, so they are
// cleared both before and after each one, which keeps one test's values out of the next.
class RosterSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::ClearSettings(); }
    void TearDown() override { test::ClearSettings(); }
};

TEST_F(RosterSettingsTest, WithNothingStoredTheDeskUsesItsOwnSqliteRoster) {
    QString error;
    const std::optional<roster::SessionConfig> config = ReadRosterSettings(&error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->store.kind, roster::StoreKind::Sqlite);
    EXPECT_EQ(config->store.sqlitePath(), roster::DefaultSqliteFile());
    // The port has a value even for an SQLite roster; 5432 is PostgreSQL's usual port.
    EXPECT_EQ(config->store.port, 5432);
    EXPECT_EQ(config->store.desk, roster::DefaultDeskName());
    EXPECT_EQ(config->store.claimTimeout, std::chrono::minutes(10));
    EXPECT_EQ(config->pattern.text(), u"{number}.jpg"_qs);
}

TEST_F(RosterSettingsTest, AValueThatCannotBeUsedIsAnErrorNamingItsKey) {
    // Values are stored as text, so both wrong words and wrong numbers can occur: 54a is not a
    // number, 70000 lies above the highest TCP port, 65535, and a claim time of 0 minutes is
    // refused like the word ten.
    const std::tuple<SettingKey, const char*, const char*> cases[] = {
        {keys::RosterStore, "mysql", "Roster/Store"},
        {keys::RosterPort, "54a", "Roster/Port"},
        {keys::RosterPort, "70000", "Roster/Port"},
        {keys::RosterClaimMinutes, "0", "Roster/ClaimMinutes"},
        {keys::RosterClaimMinutes, "ten", "Roster/ClaimMinutes"},
        {keys::RosterFileNamePattern, "../{number}", "Roster/FileNamePattern"},
    };
    for (const auto& [key, value, name] : cases) {
        // Clearing leaves one bad value per round; otherwise an earlier one could cause the error
        // and the wrong key would be named.
        test::ClearSettings();
        WriteSetting(key, QString::fromLatin1(value));
        QString error;
        EXPECT_FALSE(ReadRosterSettings(&error)) << value;
        EXPECT_TRUE(error.contains(QLatin1String(name))) << error.toStdString();
    }
}

TEST_F(RosterSettingsTest, TheDialogStoresAServerWithoutAnyPassword) {
    test::ScriptedDialogs dialogs;
    RosterSettingsDialog dialog;
    dialog.findChild<QRadioButton*>(u"opt_Server"_qs)->setChecked(true);
    // The surrounding spaces are deliberate: the stored host is expected without them.
    dialog.findChild<QLineEdit*>(u"txt_Host"_qs)->setText(u" exam-db "_qs);
    dialog.findChild<QSpinBox*>(u"txt_Port"_qs)->setValue(5433);
    dialog.findChild<QLineEdit*>(u"txt_User"_qs)->setText(u"desk"_qs);
    dialog.findChild<QLineEdit*>(u"txt_Desk"_qs)->setText(u"一号台"_qs);
    dialog.findChild<QSpinBox*>(u"txt_ClaimMinutes"_qs)->setValue(15);
    // The slash would put photos in subfolders, so the pattern is refused.
    dialog.findChild<QLineEdit*>(u"txt_Pattern"_qs)->setText(u"{number}/{name}"_qs);
    EXPECT_FALSE(dialog.save());
    ASSERT_EQ(dialogs.messages().size(), 1u) << "a bad pattern is refused";
    // Reading with a fallback tells an absent key from a stored one. The host was valid, yet it is
    // not written either: one bad field stops the whole save.
    EXPECT_EQ(ReadSetting(keys::RosterHost, u"unset"_qs), u"unset"_qs) << "nothing stored";

    // Only the pattern is corrected; the other fields must have survived the refused save, as port
    // 5433 and 15 minutes are checked below.
    dialog.findChild<QLineEdit*>(u"txt_Pattern"_qs)->setText(u"{number}_{name}"_qs);
    ASSERT_TRUE(dialog.save());
    QString error;
    const std::optional<roster::SessionConfig> config = ReadRosterSettings(&error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->store.kind, roster::StoreKind::Postgres);
    EXPECT_EQ(config->store.host, u"exam-db"_qs);
    EXPECT_EQ(config->store.port, 5433);
    // The database name was never typed in, so this is the default.
    EXPECT_EQ(config->store.database, u"kavrel"_qs);
    EXPECT_EQ(config->store.user, u"desk"_qs);
    EXPECT_EQ(config->store.desk, u"一号台"_qs);
    EXPECT_EQ(config->store.claimTimeout, std::chrono::minutes(15));
    EXPECT_EQ(config->pattern.text(), u"{number}_{name}"_qs);

    // Opens the settings store directly and goes through every key, including those in groups, so
    // a password key would be found wherever it was written.
    QSettings store(QSettings::IniFormat, QSettings::UserScope, u"Kavrel"_qs, u"Kavrel"_qs);
    for (const QString& key : store.allKeys())
        EXPECT_FALSE(key.contains(u"pass"_qs, Qt::CaseInsensitive)) << key.toStdString();

    // A second dialog has nothing from the first in memory, so its fields can only come from the
    // stored settings.
    RosterSettingsDialog again;
    EXPECT_EQ(again.findChild<QLineEdit*>(u"txt_Host"_qs)->text(), u"exam-db"_qs)
        << "the dialog shows what is stored";
    EXPECT_TRUE(again.findChild<QRadioButton*>(u"opt_Server"_qs)->isChecked());
}

TEST_F(RosterSettingsTest, TestConnectionSaysWhereTheRosterIsOrWhyItCannotBeOpened) {
    RosterSettingsDialog dialog;
    // Nothing has been stored or changed, so this tries the default SQLite roster, and the label
    // reports how many examinees it holds.
    EXPECT_TRUE(dialog.testConnection());
    EXPECT_TRUE(dialog.findChild<QLabel*>(u"lbl_Test"_qs)->text().contains(u"共 0 名考生"_qs));

    // The dialog is not saved before the second try, so the connection test must use the fields as
    // they stand.
    dialog.findChild<QRadioButton*>(u"opt_Server"_qs)->setChecked(true);
    dialog.findChild<QLineEdit*>(u"txt_Host"_qs)->setText(u"127.0.0.1"_qs);
    dialog.findChild<QSpinBox*>(u"txt_Port"_qs)->setValue(1); // nothing listens there
    EXPECT_FALSE(dialog.testConnection());
    // The message has to name host and port together, so the operator can see which server was
    // tried.
    EXPECT_TRUE(dialog.findChild<QLabel*>(u"lbl_Test"_qs)->text().contains(u"127.0.0.1:1"_qs))
        << dialog.findChild<QLabel*>(u"lbl_Test"_qs)->text().toStdString();
}

} // namespace
} // namespace kavrel::desk
