#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace kavrel {
namespace {

// The windows' filters ("description|pattern;pattern") as the file dialog takes them.
TEST(FileDialogFilter, TurnsEachDescriptionAndPatternListIntoOneDialogFilter) {
    const struct {
        const char* filter;
        const char* dialogFilter;
    } cases[] = {
        {"图片文件（*.bmp;*.gif;*.jpg）|*.bmp;*.gif;*.jpg",
         "图片文件（*.bmp;*.gif;*.jpg） (*.bmp *.gif *.jpg)"},
        {"图片文件（*.jpg;）|*.jpg", "图片文件（*.jpg;） (*.jpg)"},
        {"位图|*.bmp;|全部|*", "位图 (*.bmp);;全部 (*)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileDialogFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.dialogFilter))
            << c.filter;
}

// The real two-button question: going back is the default and Esc's answer, so that a stray
// key never goes on; only the go-on button does.
TEST(Question, GoesOnOnlyByItsOwnButton) {
    const Question question{QStringLiteral("照片没有通过检查。"), QStringLiteral("仍然保存"),
                            QStringLiteral("返回"), MessageIcon::Warning};
    const auto answer = [&](const std::function<void(QMessageBox*)>& operate) {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no question shown";
                return;
            }
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Kavrel"));
            EXPECT_EQ(box->text(), question.text);
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("返回"));
            operate(box);
        });
        return AppDialogs().ask(nullptr, question);
    };
    const auto pressButton = [](const char* caption) {
        return [caption](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QString::fromUtf8(caption))
                    button->click();
        };
    };
    EXPECT_TRUE(answer(pressButton("仍然保存")));
    EXPECT_FALSE(answer(pressButton("返回")));
    EXPECT_FALSE(answer([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }));
    EXPECT_FALSE(answer([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }));
}

} // namespace
} // namespace kavrel
