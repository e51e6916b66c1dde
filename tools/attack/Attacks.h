#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::attack {

// What one kind of attack came to: how many hostile inputs were tried, how many the program
// refused with a message, and how many did harm (opened as something else, hung, wrote where it
// must not, took more than its bound). A note says what a failure was.
struct Tally {
    QString category;
    int tried = 0;
    int refused = 0;
    int failures = 0;
    QStringList notes;

    void count(bool wasRefused, bool failed, const QString& note = QString());
};

Tally CutJpegs();
Tally RosterValues();
Tally ImportDialogs();
Tally WorkbookRows();
Tally FifosAtStart(const QString& program);
Tally KillsDuringSave(const QString& program);
Tally Links();
Tally SmallerOnes();

// The child processes the attacks start: `kavrel-attack --child <mode> ...`.
int RunChild(int argc, char** argv);

// A folder of a fresh home: HOME, the XDG folders and a private runtime folder under root.
QStringList FreshEnvironment(const QString& root);

} // namespace kavrel::attack
