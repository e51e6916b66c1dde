#include "Dialogs.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kavrel
