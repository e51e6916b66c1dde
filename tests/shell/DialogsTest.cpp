#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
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

// The real question about pictures: no is the default and Esc's answer, so that a stray key
// never goes on; only the yes button does. A picture given neither an image nor a caption is
// left out (the photo checks show the one photo they judged).
TEST(PictureQuestion, GoesOnOnlyByItsYesButtonAndShowsOnlyThePicturesGiven) {
    QImage photo(150, 210, QImage::Format_RGB32);
    photo.fill(Qt::darkGray);
    PictureQuestion question;
    question.text = QStringLiteral("照片没有通过检查。");
    question.first = photo;
    question.firstCaption = QStringLiteral("要保存的照片");
    question.yes = QStringLiteral("仍然保存");
    question.no = QStringLiteral("返回");
    const auto answer = [&](const std::function<void(QDialog*)>& operate) {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no question shown";
                return;
            }
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Kavrel"));
            QStringList captions;
            int pictures = 0;
            for (QLabel* label : box->findChildren<QLabel*>()) {
                captions << label->text();
                pictures += label->pixmap().isNull() ? 0 : 1;
            }
            EXPECT_EQ(pictures, 1);
            EXPECT_TRUE(captions.contains(QStringLiteral("要保存的照片")));
            EXPECT_FALSE(captions.contains(QStringLiteral("（无图像）")));
            operate(box);
        });
        return AppDialogs().askAboutPictures(nullptr, question);
    };
    const auto pressButton = [](const char* caption) {
        return [caption](QDialog* box) {
            for (QPushButton* button : box->findChildren<QPushButton*>())
                if (button->text() == QString::fromUtf8(caption))
                    button->click();
        };
    };
    EXPECT_TRUE(answer(pressButton("仍然保存")));
    EXPECT_FALSE(answer(pressButton("返回")));
    EXPECT_FALSE(answer([](QDialog* box) { QTest::keyClick(box, Qt::Key_Escape); }));
    EXPECT_FALSE(answer([](QDialog* box) { QTest::keyClick(box, Qt::Key_Return); }));
}

// A short message still makes a box as wide as its title and the title bar's buttons, so that
// a window manager does not cut "Kavrel" short; the success box shows the information icon.
TEST(MessageBox, IsWideEnoughForItsTitleAndShowsItsIcon) {
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    int width = 0;
    int titleWidth = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no box shown";
            return;
        }
        QFont bold = box->font();
        bold.setBold(true);
        titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
        width = box->width();
        shownIcon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    AppDialogs().message(nullptr, QStringLiteral("好"), MessageIcon::Information);
    EXPECT_EQ(shownIcon, QMessageBox::Information);
    EXPECT_GT(titleWidth, 0);
    // Besides the title a title bar holds the window's icon and three buttons, about 20 pixels
    // each, and its margins.
    EXPECT_GE(width, titleWidth + 4 * 20 + 16);
}

} // namespace
} // namespace kavrel
