#pragma once

#include <QString>
#include <QStringList>

namespace kavrel {

// The exit status of a command line the program cannot follow.
inline constexpr int UsageErrorExitCode = 2;
// The first argument that makes the command line a batch's.
inline constexpr const char* BatchCommandWord = "batch";

// What the program was asked to do on its command line.
struct CommandLine {
    enum class Action { Run, Help, Version, Error, Batch };
    Action action = Action::Run;
    // Run: the picture file to open in the editor (absolute), or empty.
    QString picture;
    // Help and Version: what to print; Error: the reason, then the usage text.
    QString text;
    // Batch: every argument, the program's and "batch" included, for the batch's own parser.
    QStringList batchArguments;
};

// Reads the program's arguments (the first is the program itself): at most one picture file,
// --help (-h), --version (-v); or, when the first argument is the word "batch", a batch
// (`kavrel batch ...`, whose options the batch reads itself; a picture file named "batch" opens
// as ./batch). Qt's own options (-platform, -style, ...) are accepted and left
// to Qt. An unknown option, a missing value or a second picture is an Error. Without an
// application object the texts name no program and are in English; with one, they are in the
// language of the installed translations.
CommandLine ParseCommandLine(const QStringList& arguments);

// argv as a string list.
QStringList ArgumentList(int argc, char** argv);

// Prints Help and Version to the standard output, an Error to the standard error; returns the
// exit status: 0, or UsageErrorExitCode for an Error.
int PrintCommandLineAnswer(const CommandLine& command);

} // namespace kavrel
