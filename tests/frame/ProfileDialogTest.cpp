// The profile dialog and the chooser's menu: what the operator defines is stored or refused
// with its reason, and the chooser offers, takes and removes it.

#include "ProfileDialog.h"
#include "ProfileChooser.h"

#include "ProfileStore.h"

#include "ScriptedDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// Looks a widget up by its object name at any depth below the dialog. The result is null when no
// child has both that name and type T, and most callers dereference it at once, so renaming a box
// in the dialog crashes those tests rather than failing an expectation.
template <typename T> T* field(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

// Every figure the operator types says in what: pixels, KB, per cent of the photo's height or
// width, grey levels; where a pair shares one unit, the second box says it.
TEST(ProfileDialog, EveryFigureSaysItsUnit) {
    test::ClearSettings();
    ProfileDialog dialog(nullptr, PresetProfiles()[0]);
    const struct {
        const char* box;
        const char* unit;
    } units[] = {
        {"width", "像素"},
        {"height", "像素"},
        {"quality", "100"},
        {"minKB", "KB"},
        {"maxKB", "KB"},
        {"dpi", "dpi"},
        {"headMax", "照片高度"},
        {"eyeMax", "照片高度"},
        {"headTolerance", "照片高度"},
        {"centringTolerance", "照片宽度"},
        {"maxLuminance", "灰度级"},
        {"minContrast", "平均亮度"},
        {"minSharpness", "清晰度指数"},
        {"maxBackground", "灰度级"},
    };
    // The trace names the box in every failure of its round, since the loop reports the same lines
    // for each entry.
    for (const auto& u : units) {
        SCOPED_TRACE(u.box);
        auto* box = field<QAbstractSpinBox>(&dialog, u.box);
        ASSERT_NE(box, nullptr);
        // QAbstractSpinBox, the common base used for the lookup, has no suffix(), so the box is
        // cast to whichever of the two concrete kinds it is. Any other kind yields an empty suffix
        // and fails the check below.
        const QString suffix = qobject_cast<QSpinBox*>(box) ? qobject_cast<QSpinBox*>(box)->suffix()
                               : qobject_cast<QDoubleSpinBox*>(box)
                                   ? qobject_cast<QDoubleSpinBox*>(box)->suffix()
                                   : QString();
        EXPECT_TRUE(suffix.contains(QString::fromUtf8(u.unit))) << qPrintable(suffix);
    }
}

TEST(ProfileDialog, StoresAUsableProfileAndRefusesAnotherWithItsReason) {
    test::ClearSettings();
    test::ScriptedDialogs dialogs;
    PhotoProfile start = PresetProfiles()[2];
    start.name = QStringLiteral("网报");
    ProfileDialog dialog(nullptr, start);
    // setValue clamps to the box's range, so the message quoting 20000 also shows that the box
    // lets the figure through and that accept() is what refuses it.
    field<QSpinBox>(&dialog, "width")->setValue(20000);
    dialog.accept();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messageTexts()[0].contains(QStringLiteral("20000")));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(UserProfiles().empty());

    field<QSpinBox>(&dialog, "width")->setValue(358);
    field<QSpinBox>(&dialog, "height")->setValue(441);
    // The choice is found by its visible label. If the label changes, this loop matches nothing
    // and reports no failure itself.
    for (QRadioButton* choice : dialog.findChildren<QRadioButton*>())
        if (choice->text() == QStringLiteral("文件大小"))
            choice->setChecked(true);
    field<QSpinBox>(&dialog, "minKB")->setValue(10);
    field<QSpinBox>(&dialog, "maxKB")->setValue(40);
    // The same dialog is accepted a second time: a refusal must leave it open to correction, with
    // the name it started with intact.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(UserProfiles().size(), 1u);
    const PhotoProfile stored = UserProfiles()[0];
    EXPECT_EQ(stored.name, QStringLiteral("网报"));
    EXPECT_EQ(stored.pixels, QSize(358, 441));
    EXPECT_EQ(stored.fileSize, (FileSizeWindow{10, 40}));
    EXPECT_EQ(stored.dotsPerInch, 300);
    EXPECT_FALSE(stored.ring);
}

TEST(ProfileDialog, EditsTheFaceTargetsAndChecksAndRefusesTargetsThatCannotBeMet) {
    test::ClearSettings();
    test::ScriptedDialogs dialogs;
    PhotoProfile start = PresetProfiles()[0];
    start.name = QStringLiteral("检查");
    start.face.checks.exposure = true;
    start.face.checks.minFaceLuminance = 100;
    ProfileDialog dialog(nullptr, start);
    // Shown as the profile has them: shares in per cent.
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(&dialog, "headMin")->value(), 60.0);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(&dialog, "eyeMax")->value(), 50.0);
    EXPECT_TRUE(field<QCheckBox>(&dialog, "checkExposure")->isChecked());
    EXPECT_FALSE(field<QCheckBox>(&dialog, "checkSharpness")->isChecked());
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>(&dialog, "minLuminance")->value(), 100.0);
    // Nothing has been edited yet, so turning shares into per cent and back must reproduce the
    // face settings exactly, including those no box is checked for above.
    EXPECT_EQ(dialog.profile().face, start.face);

    field<QDoubleSpinBox>(&dialog, "headMin")->setValue(75.0);
    dialog.accept();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messageTexts()[0].contains(QStringLiteral("头部高度")))
        << qPrintable(dialogs.messageTexts()[0]);
    EXPECT_TRUE(UserProfiles().empty());

    // Only this figure is corrected before the next accept(), so 75 alone caused the refusal. The
    // half per cent needs a box that keeps a decimal: 62.5 is stored as the share 0.625.
    field<QDoubleSpinBox>(&dialog, "headMin")->setValue(62.5);
    field<QCheckBox>(&dialog, "checkSharpness")->setChecked(true);
    field<QDoubleSpinBox>(&dialog, "minSharpness")->setValue(3.0);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(UserProfiles().size(), 1u);
    const face::FaceProfile stored = UserProfiles()[0].face;
    EXPECT_DOUBLE_EQ(stored.targets.headMin, 0.625);
    EXPECT_TRUE(stored.checks.exposure);
    EXPECT_TRUE(stored.checks.sharpness);
    EXPECT_DOUBLE_EQ(stored.checks.minSharpness, 3.0);
    EXPECT_FALSE(stored.checks.background);
}

TEST(ProfileChooser, OffersTakesAndRemovesTheOperatorsProfile) {
    test::ClearSettings();
    test::ScriptedDialogs dialogs;
    QMainWindow window;
    auto* toolbar = window.addToolBar(QStringLiteral("bar"));
    ProfileChooser chooser(toolbar, BuiltInProfile());
    QStringList chosen;
    QObject::connect(&chooser, &ProfileChooser::chosen,
                     [&](const PhotoProfile& profile) { chosen << profile.name; });
    PhotoProfile defined = PresetProfiles()[0];
    defined.name = QStringLiteral("自己的");
    // Stands in for the editing dialog, so that triggering DefineProfile stores and returns a
    // profile without waiting for input. It is set on the class, not on this chooser, and captures
    // a local by reference.
    ProfileChooser::SetProfileEditor([&](QWidget*, const PhotoProfile&) {
        StoreUserProfile(defined);
        return std::optional<PhotoProfile>(defined);
    });
    // Looks the action up afresh on every call, because entries come and go with the stored
    // profiles and a kept pointer could outlive its action.
    const auto item = [&](const char* name) {
        return chooser.menu()->findChild<QAction*>(QString::fromUtf8(name));
    };
    ASSERT_NE(item("RemoveProfile"), nullptr);
    EXPECT_FALSE(item("RemoveProfile")->isEnabled()); // the built-in output stays
    item("DefineProfile")->trigger();
    // Comparing the whole list also shows that chosen was emitted exactly once.
    EXPECT_EQ(chosen, QStringList{QStringLiteral("自己的")});
    EXPECT_EQ(chooser.button()->text(), QStringLiteral("自己的"));
    ASSERT_NE(item("Profile:自己的"), nullptr);
    EXPECT_TRUE(item("Profile:自己的")->isChecked());
    EXPECT_EQ(ChosenProfile().name, QStringLiteral("自己的"));

    // Moving to a preset and back shows that the stored profile can be picked from the menu, not
    // only taken right after it is defined.
    item("Profile:二寸")->trigger();
    EXPECT_EQ(chooser.current().pixels, QSize(413, 579));
    item("Profile:自己的")->trigger();
    // QAction::trigger() does nothing on a disabled action, so this works only if choosing the
    // operator's profile has enabled removal. The chooser must then fall back to the built-in
    // output.
    item("RemoveProfile")->trigger();
    EXPECT_EQ(chooser.current().name, QStringLiteral("默认"));
    EXPECT_EQ(item("Profile:自己的"), nullptr);
    EXPECT_TRUE(UserProfiles().empty());
    // Clears the editor before the captured profile goes out of scope; otherwise a later caller
    // would run a lambda with a dangling reference.
    ProfileChooser::SetProfileEditor({});
    EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
}

} // namespace
} // namespace kavrel
