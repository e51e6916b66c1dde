/*
 * Turns the program's argument list into one CommandLine value and prints the answers that end a
 * run at once. ParseCommandLine returns at the first case that fits, in this order: batch,
 * malformed options, help, version, too many pictures, and last an ordinary run with or without a
 * picture. It prints nothing itself: PrintCommandLineAnswer writes the result's text and gives the
 * exit status.
 */
#include "CommandLine.h"

#include "AppIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace kavrel {

namespace {

// A name without dashes, and whether the next argument belongs to it. With takesValue wrong for
// platform, "-platform xcb a.jpg" would leave both xcb and a.jpg as pictures and end in the error
// for a second picture.
struct QtOption {
    const char* name;
    bool takesValue;
};

// The options QGuiApplication and QApplication take from the command line themselves.
constexpr QtOption QtOptions[] = {
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},      {"qmljsdebugger", true},      {"qwindowgeometry", true},
    {"qwindowicon", true}, {"qwindowtitle", true},       {"session", true},
    {"display", true},     {"geometry", true},           {"style", true},
    {"stylesheet", true},  {"reverse", false},           {"widgetcount", false},
};

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    // Tested before any option is parsed, because the parser below would reject the batch's own
    // options as unknown. The word is compared exactly, so "./batch" goes on as a picture.
    if (arguments.size() >= 2 && arguments[1] == QLatin1String(BatchCommandWord)) {
        CommandLine batch;
        batch.action = CommandLine::Action::Batch;
        batch.batchArguments = arguments;
        return batch;
    }
    QCommandLineParser parser;
    // "-platform xcb", as Qt's own options are written, is one option, not eight letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Kavrel：考生照片。用摄像头拍照，或打开图片，把人像框进红框，剪切并保存。\n"
                       "批量处理一个文件夹的图片：kavrel batch --profile 规格 IN OUT"
                       "（kavrel batch --help 列出它的选项）。"));
    // Our own, not Qt's: its help option brings a --help-all for Qt's options as well.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示这段帮助。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示版本。"));
    parser.addOption(help);
    parser.addOption(version);
    // parse() fails on an option that was not declared, so Qt's own are declared too; their values
    // are not read here.
    for (const QtOption& qt : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("picture"),
                                 QStringLiteral("打开这张图片（与在“打开”对话框中选择它一样）。"),
                                 QStringLiteral("[picture]"));

    const auto usageError = [&](const QString& reason) {
        return CommandLine{CommandLine::Action::Error, QString(),
                           reason + QStringLiteral("\n\n") + parser.helpText(), QStringList()};
    };
    // parse() reports a failure to its caller, where process() would print and exit the program
    // itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return {CommandLine::Action::Help, QString(), parser.helpText(), QStringList()};
    if (parser.isSet(version))
        return {CommandLine::Action::Version, QString(),
                QStringLiteral("Kavrel ") + ApplicationVersion() + QLatin1Char('\n'),
                QStringList()};
    const QStringList pictures = parser.positionalArguments();
    if (pictures.size() > 1)
        return usageError(QStringLiteral("一次只能打开一张图片。"));
    CommandLine command;
    // Made absolute against the folder that is current now; whether the file exists is not checked
    // here.
    if (!pictures.isEmpty())
        command.picture = QFileInfo(pictures.constFirst()).absoluteFilePath();
    return command;
}

QStringList ArgumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int PrintCommandLineAnswer(const CommandLine& command) {
    const QByteArray text = command.text.toLocal8Bit();
    const bool error = command.action == CommandLine::Action::Error;
    std::FILE* stream = error ? stderr : stdout;
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    // Flushed here so that the text is out even if the process ends without closing its streams.
    std::fflush(stream);
    return error ? UsageErrorExitCode : 0;
}

} // namespace kavrel
