/*
 * Checks two helpers behind the open dialog: the one that turns image format names into a file
 * filter, and the one that picks the starting folder. The filter is tested with fixed lists and
 * then with the formats Qt reports on this machine, so that part depends on the installed
 * plug-ins. The folder test uses real directories in a temporary folder.
 */
#include "OpenPictureDialog.h"

#include "Dialogs.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrel;

// A jpeg or jpg entry brings in jpe as well, but not its sibling: "JPG" alone gives jpe and jpg,
// without jpeg.
TEST(PictureFileFilter, ListsEveryFormatOnceThenAllFiles) {
    const struct {
        const char* name;
        QList<QByteArray> formats;
        const char* filter;
    } cases[] = {
        {"Qt's own formats, jpe beside jpeg",
         {"bmp", "gif", "jpeg", "jpg", "png"},
         "图片文件|*.bmp;*.gif;*.jpe;*.jpeg;*.jpg;*.png|所有文件|*"},
        {"upper case and repeats become one lower-case entry, sorted",
         {"TIFF", "webp", "tif", "tiff", "JPG"},
         "图片文件|*.jpe;*.jpg;*.tif;*.tiff;*.webp|所有文件|*"},
        {"no formats at all: every file", {}, "所有文件|*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureFileFilter(c.formats), QString::fromUtf8(c.filter)) << c.name;
    // What the file dialog shows.
    EXPECT_EQ(FileDialogFilter(PictureFileFilter({"gif", "jpeg"})),
              QStringLiteral("图片文件 (*.gif *.jpe *.jpeg);;所有文件 (*)"));
}

// With Debian's image format plug-ins installed, the dialog offers what they read too.
TEST(PictureFileFilter, OffersWhatTheLoaderReadsHere) {
    const QString filter = PictureFileFilter();
    // The semicolon keeps "*.jpe;" from matching inside "*.jpeg;". It also requires another
    // pattern to follow, as the last one is ended by a bar.
    for (const char* pattern : {"*.bmp;", "*.gif;", "*.jpe;", "*.jpeg;", "*.jpg;", "*.png;"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
    for (const QByteArray& plugin : {QByteArray("webp"), QByteArray("tiff")}) {
        if (QImageReader::supportedImageFormats().contains(plugin)) {
            EXPECT_TRUE(filter.contains(QStringLiteral("*.") + QString::fromLatin1(plugin) +
                                        QLatin1Char(';')));
        } else {
            // Not fatal, so the loop still checks the other plug-in.
            ADD_FAILURE() << "no image format plug-in for " << plugin.constData()
                          << " (Debian package qt6-image-formats-plugins)";
        }
    }
}

TEST(OpenDialogFolder, TheLastPicturesFolderThenPicturesThenHome) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString last = scratch.filePath(QStringLiteral("exam day"));
    const QString pictures = scratch.filePath(QStringLiteral("图片"));
    ASSERT_TRUE(QDir().mkpath(last));
    ASSERT_TRUE(QDir().mkpath(pictures));
    // Never created, so it stands for a remembered folder that has since disappeared.
    const QString gone = scratch.filePath(QStringLiteral("gone"));
    const QString home = scratch.path();
    EXPECT_EQ(OpenDialogFolder(last, pictures, home), last);
    EXPECT_EQ(OpenDialogFolder(QString(), pictures, home), pictures);
    EXPECT_EQ(OpenDialogFolder(gone, pictures, home), pictures);
    EXPECT_EQ(OpenDialogFolder(gone, gone, home), home);
    EXPECT_EQ(OpenDialogFolder(QString(), QString(), home), home);
}
