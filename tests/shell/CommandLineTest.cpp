/*
 * Checks how ParseCommandLine turns an argument list into an action with its picture path, message
 * text or batch arguments. A table covers single-picture use, help, version and errors, running
 * each row through the same assertions. A separate test covers the word batch, which changes the
 * meaning of everything after it.
 */
#include "CommandLine.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

TEST(ParseCommandLine, PictureHelpVersionAndWhatItRefuses) {
    using Action = CommandLine::Action;
    // Each row gives the arguments without the program name, which the loop puts in front. Rows
    // whose action is not Run expect an empty picture, even with a path present: -h followed by
    // /p.jpg shows help and drops the picture.
    const struct {
        const char* name;
        QStringList arguments;
        Action action;
        QString picture;
        // A fragment the text must contain. An empty one matches any text, so the Run rows check
        // nothing about it.
        const char* textHas;
    } cases[] = {
        {"nothing: the editor, empty", {}, Action::Run, QString(), ""},
        {"a picture, made absolute",
         {QStringLiteral("考生/photo.jpg")},
         Action::Run,
         QDir::current().absoluteFilePath(QStringLiteral("考生/photo.jpg")),
         ""},
        {"an absolute picture as it is",
         {QStringLiteral("/srv/photos/a b.jpg")},
         Action::Run,
         QStringLiteral("/srv/photos/a b.jpg"),
         ""},
        {"a file whose name starts with a dash, after --",
         {QStringLiteral("--"), QStringLiteral("-odd.jpg")},
         Action::Run,
         QDir::current().absoluteFilePath(QStringLiteral("-odd.jpg")),
         ""},
        {"Qt's own options are Qt's",
         {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-style=fusion"),
          QStringLiteral("-reverse"), QStringLiteral("/p.jpg")},
         Action::Run,
         QStringLiteral("/p.jpg"),
         ""},
        {"--help", {QStringLiteral("--help")}, Action::Help, QString(), "--version"},
        {"-h",
         {QStringLiteral("-h"), QStringLiteral("/p.jpg")},
         Action::Help,
         QString(),
         "picture"},
        {"--version", {QStringLiteral("--version")}, Action::Version, QString(), "Kavrel 0."},
        {"-v", {QStringLiteral("-v")}, Action::Version, QString(), "Kavrel "},
        {"an unknown option", {QStringLiteral("--bogus")}, Action::Error, QString(), "bogus"},
        {"an unknown short option",
         {QStringLiteral("-x"), QStringLiteral("/p.jpg")},
         Action::Error,
         QString(),
         "--help"},
        {"a Qt option without its value",
         {QStringLiteral("-platform")},
         Action::Error,
         QString(),
         "platform"},
        {"two pictures",
         {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")},
         Action::Error,
         QString(),
         "一次只能打开一张图片"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine command =
            ParseCommandLine(QStringList{QStringLiteral("kavrel")} + c.arguments);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.picture, c.picture);
        EXPECT_TRUE(command.text.contains(QString::fromUtf8(c.textHas)))
            << command.text.toStdString();
        // An error says what is wrong and then how to use the program.
        if (c.action == Action::Error) {
            // Holds for each error row whatever its cause, so a new kind of error has to include
            // the usage text too.
            EXPECT_TRUE(command.text.contains(QStringLiteral("--help")));
            EXPECT_TRUE(command.text.contains(QStringLiteral("[picture]")));
        }
    }
}

TEST(ParseCommandLine, TheWordBatchFirstHandsEveryArgumentToTheBatch) {
    const QStringList arguments{QStringLiteral("kavrel"),    QStringLiteral("batch"),
                                QStringLiteral("--profile"), QStringLiteral("二寸"),
                                QStringLiteral("in"),        QStringLiteral("out")};
    const CommandLine batch = ParseCommandLine(arguments);
    EXPECT_EQ(batch.action, CommandLine::Action::Batch);
    // The list is passed on whole, with the program name and the word batch still in it, so the
    // batch code must skip those two itself.
    EXPECT_EQ(batch.batchArguments, arguments);
    // A picture named batch is still a picture where it is not the first word, or as ./batch.
    const CommandLine picture =
        ParseCommandLine({QStringLiteral("kavrel"), QStringLiteral("./batch")});
    EXPECT_EQ(picture.action, CommandLine::Action::Run);
    // The leading ./ must be gone from the result: the expected path is the current folder
    // followed by /batch, so joining the folder and the argument unchanged would not match.
    EXPECT_EQ(picture.picture, QDir::current().absoluteFilePath(QStringLiteral("batch")));
    EXPECT_TRUE(ParseCommandLine({QStringLiteral("kavrel"), QStringLiteral("--help")})
                    .text.contains(u"kavrel batch"));
}

} // namespace
} // namespace kavrel
