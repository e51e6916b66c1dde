/*
 * Turns the words of a command line into batch settings, runs the batch with them and tells the
 * operator how it went. RunBatchCommand first has ParseBatchCommand check the words, then reads
 * the roster if one was asked for, and hands the settings to RunBatch together with a
 * ConsoleObserver and a stop flag. While the batch runs, the observer gets each row and then the
 * new counts, and prints them with RowLine and ProgressLine. Afterwards the outcome becomes an
 * optional CSV report, a summary and the exit status. Progress and errors go to standard error,
 * rows and the summary to standard output.
 */
#include "BatchCommand.h"

#include "BatchReport.h"
#include "Platform.h"

#include "ProfileStore.h"

#include "Settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>
#include <cmath>

namespace kavrel::batch {

namespace {

constexpr int UsageErrorExitCode = 2;
constexpr int MaxThreads = 1024;
// Both limits are used in the check and in its message, so a change here keeps the two in step.
// This one comes to 86400 seconds.
constexpr int MaxClaimSeconds = 24 * 60 * 60;
// A progress line redraws at most this often, so that a fast batch does not spend its time on
// the terminal.
constexpr qint64 RedrawMs = 100;

QString profileNames() {
    QStringList names;
    for (const PhotoProfile& profile : AvailableProfiles())
        names << profile.name;
    return names.join(QStringLiteral("、"));
}

// The text is written by its byte count and not as a format string, so a percent sign in a file
// name prints as it is. The flush is needed because the progress line has no newline that would
// push it out.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Rounds to whole seconds first, so 59.6 gives "1:00" and not "0:60". Minutes are padded to two
// digits only behind an hour: 75 gives "1:15", while 3725 has 1 hour, 62 % 60 = 2 minutes and 5
// seconds and gives "1:02:05".
QString clockText(double seconds) {
    const qint64 whole = std::llround(seconds);
    const qint64 hours = whole / 3600;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg(hours > 0 ? (whole / 60) % 60 : whole / 60,
                                            hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                                       .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesSeconds) : minutesSeconds;
}

// Prints the batch's progress as it goes: the line on a terminal (standard error), the plain
// lines elsewhere (standard output).
class ConsoleObserver final : public BatchObserver {
public:
    // The two streams are tested separately. With only standard output sent to a file, both forms
    // appear: the line on the terminal and the rows in the file. With only standard error
    // redirected, neither does.
    ConsoleObserver() : m_progressLine(IsTerminal(stderr)), m_plainLines(!IsTerminal(stdout)) {
        m_sinceRedraw.start();
    }

    // Only keeps the row, because the counts its line needs come with the progress call that
    // follows. A second row before that call would replace the first.
    void rowDone(const BatchRow& row) override {
        m_pendingRow = row;
        m_havePendingRow = true;
    }

    // Progress can also come without a new row, when other machines of a shared batch finish
    // pictures. The pending flag keeps the previous row from being printed again then.
    void progress(const BatchProgress& progress) override {
        if (m_plainLines && m_havePendingRow) {
            print(stdout, RowLine(m_pendingRow, progress.done, progress.total) + u'\n');
            m_havePendingRow = false;
        }
        if (!m_progressLine)
            return;
        // The last update ignores the redraw limit, since otherwise the line could stay at an
        // older count when the batch ends.
        const bool last = progress.done >= progress.total;
        if (!last && m_sinceRedraw.elapsed() < RedrawMs)
            return;
        m_sinceRedraw.restart();
        // The carriage return goes back to the start of the line, and the escape sequence erases
        // what a longer earlier text left behind the new one.
        print(stderr, QStringLiteral("\r") + ProgressLine(progress) + QStringLiteral("\x1b[K"));
        m_drawn = true;
    }

    // Ends the progress line, so that what follows starts on a line of its own.
    void end() {
        // Without a drawn line there is nothing to end, and a newline would only add an empty
        // line. Clearing the flag makes a second call do nothing.
        if (m_drawn)
            print(stderr, QStringLiteral("\n"));
        m_drawn = false;
    }

private:
    bool m_progressLine;
    bool m_plainLines;
    bool m_drawn = false;
    // Started in the constructor, so the first redraw also waits for RedrawMs unless it is the
    // last one.
    QElapsedTimer m_sinceRedraw;
    BatchRow m_pendingRow;
    bool m_havePendingRow = false;
};

} // namespace

QString ProgressLine(const BatchProgress& progress) {
    // An empty batch counts as complete, which also avoids dividing by zero. The integer division
    // rounds down: 199 of 200 gives 99, so 100 is not shown before the end.
    const int percent = progress.total > 0 ? progress.done * 100 / progress.total : 100;
    QString line =
        QStringLiteral("已处理 %1/%2 (%3%)").arg(progress.done).arg(progress.total).arg(percent);
    // Speed and time left are added only when known. Before the first picture is finished here,
    // the line has the counts alone.
    if (progress.perSecond > 0.0)
        line += QStringLiteral("，%1 张/秒").arg(progress.perSecond, 0, 'f', 1);
    if (progress.secondsLeft)
        line += QStringLiteral("，还需 %1").arg(clockText(*progress.secondsLeft));
    return line;
}

// Source and result text go into one arg call, which fills both places in a single pass, so a file
// name containing "%4" is not taken for a placeholder. The reason is appended for the same effect.
QString RowLine(const BatchRow& row, int done, int total) {
    QString line =
        QStringLiteral("[%1/%2] %3：%4")
            .arg(done)
            .arg(total)
            .arg(QDir::toNativeSeparators(row.source), ResultText(row.result, row.dryRun));
    if (!row.reason.isEmpty())
        line += QStringLiteral("：") + row.reason;
    return line;
}

QString SummaryText(const BatchOutcome& outcome) {
    // One counter for each BatchResult, indexed by the enum's value. A new result needs a larger
    // array and a place in the text below.
    int counts[4] = {};
    for (const BatchRow& row : outcome.rows)
        ++counts[int(row.result)];
    // The flag is taken from the first row, as one run sets it alike for its rows. Without rows,
    // the wording is that of a real run.
    const bool dryRun = !outcome.rows.isEmpty() && outcome.rows.constFirst().dryRun;
    // Each arg call fills the lowest number still open, so the calls must stay in the order of the
    // placeholders. Qt reads up to two digits, which makes %10 the tenth place and not %1 followed
    // by a zero.
    QString text = QStringLiteral("%1：%2 %3，%4 %5，%6 %7，%8 %9（共 %10 张图片）")
                       .arg(outcome.interrupted ? QStringLiteral("已中断") : QStringLiteral("完成"))
                       .arg(ResultText(BatchResult::Written, dryRun))
                       .arg(counts[int(BatchResult::Written)])
                       .arg(ResultText(BatchResult::NeedsReview))
                       .arg(counts[int(BatchResult::NeedsReview)])
                       .arg(ResultText(BatchResult::Refused))
                       .arg(counts[int(BatchResult::Refused)])
                       .arg(ResultText(BatchResult::Skipped))
                       .arg(counts[int(BatchResult::Skipped)])
                       .arg(outcome.total);
    const double seconds = std::chrono::duration<double>(outcome.elapsed).count();
    // Speed counts the pictures the workers processed, not those skipped or refused beforehand: 12
    // processed in 4 seconds give 3.0, however many were skipped. Both conditions must hold, or
    // the division has no meaning.
    if (outcome.processed > 0 && seconds > 0.0)
        text += QStringLiteral("；处理 %1 张用时 %2 秒，%3 张/秒")
                    .arg(outcome.processed)
                    .arg(seconds, 0, 'f', 1)
                    .arg(outcome.processed / seconds, 0, 'f', 1);
    if (outcome.otherFiles > 0)
        text += QStringLiteral("；另有 %1 个文件不是图片，没有处理").arg(outcome.otherFiles);
    return text + QLatin1Char('\n');
}

// Checks run in order and the first failure returns, so later checks can rely on earlier ones. On
// an Error the settings may be only partly filled and must not be run.
BatchCommand ParseBatchCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kavrel 批量处理：把文件夹里的每张图片按输出规格自动框选人脸、检查并保存为"
                       "证件照片。\n结果：0 全部写入；1 有图片需复核或未处理；2 命令行有误；"
                       "3 无法进行；130 已中断。"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示这段帮助。"));
    const QCommandLineOption profile(
        QStringLiteral("profile"),
        QStringLiteral("输出规格的名称（默认、一寸、小二寸、二寸或自定义规格）。"),
        QStringLiteral("名称"));
    const QCommandLineOption recursive(
        {QStringLiteral("r"), QStringLiteral("recursive")},
        QStringLiteral("也处理子文件夹里的图片（照片放在同名子文件夹里）。"));
    const QCommandLineOption replace(
        QStringLiteral("replace"),
        QStringLiteral("替换已有的照片文件（有名单时：替换考生已有的照片）。"));
    const QCommandLineOption rosterOption(
        QStringLiteral("roster"),
        QStringLiteral("按设置好的名单处理：图片文件名是考生号（或身份证号），照片按名单的文件名"
                       "规则命名并记入名单。"));
    const QCommandLineOption match(
        QStringLiteral("match"),
        QStringLiteral("图片文件名是 number（考生号）还是 idcard（身份证号）；"
                       "默认按设置，未设置时为 number。"),
        QStringLiteral("number|idcard"));
    const QCommandLineOption shared(
        QStringLiteral("batch"),
        QStringLiteral("与其他电脑共同处理名为 NAME 的批次（需要 --roster；"
                       "各台电脑用同一个名称）。"),
        QStringLiteral("NAME"));
    const QCommandLineOption claimTimeout(
        QStringLiteral("claim-timeout"),
        QStringLiteral("共同处理时，一台电脑领取的图片保留多少秒；它停止后别的电脑再处理"
                       "（默认按名单设置的领取时间）。"),
        QStringLiteral("秒"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("同时处理的图片数（默认每个处理器核心一张）。"),
                                     QStringLiteral("N"));
    const QCommandLineOption report(QStringLiteral("report"),
                                    QStringLiteral("把每张图片的结果写入 CSV 报告。"),
                                    QStringLiteral("FILE.csv"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("只检查并报告，不写照片，也不记入名单。"));
    for (const QCommandLineOption& option : {help, profile, recursive, replace, rosterOption, match,
                                             shared, claimTimeout, threads, report, dryRun})
        parser.addOption(option);
    parser.addPositionalArgument(QStringLiteral("IN"), QStringLiteral("图片文件夹。"));
    parser.addPositionalArgument(QStringLiteral("OUT"),
                                 QStringLiteral("照片文件夹（没有时创建）。"));

    BatchCommand command;
    // Qt's usage line knows only the program's name, so "batch" is put in front of the options
    // here and in the help below. The replacement depends on the positional arguments being named
    // IN and OUT in that order.
    const auto usageError = [&](const QString& reason) {
        command.action = BatchCommand::Action::Error;
        command.text = reason + QStringLiteral("\n\n") +
                       parser.helpText().replace(QStringLiteral("[options] IN OUT"),
                                                 QStringLiteral("batch [options] IN OUT"));
        return command;
    };
    // The program's own name, then the words after "batch".
    QStringList words = arguments.mid(0, 1) + arguments.mid(2);
    // Unlike process(), parse() reports a bad option by its return value and does not end the
    // program, which leaves output and exit status to the caller.
    if (!parser.parse(words))
        return usageError(parser.errorText());
    // Help comes before the required arguments are checked, so --help works without a profile or
    // folders.
    if (parser.isSet(help)) {
        command.action = BatchCommand::Action::Help;
        command.text = parser.helpText().replace(QStringLiteral("[options] IN OUT"),
                                                 QStringLiteral("batch [options] IN OUT"));
        return command;
    }
    BatchSettings& settings = command.settings;
    if (!parser.isSet(profile))
        return usageError(QStringLiteral("请用 --profile 指定输出规格：%1").arg(profileNames()));
    const QString profileName = parser.value(profile);
    bool found = false;
    // The name must match exactly, including case. The whole profile is copied into the settings,
    // so the batch does not look it up again.
    for (const PhotoProfile& candidate : AvailableProfiles()) {
        if (candidate.name == profileName) {
            settings.profile = candidate;
            found = true;
        }
    }
    if (!found)
        return usageError(
            QStringLiteral("没有名为“%1”的输出规格：可用的有 %2").arg(profileName, profileNames()));
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 2)
        return usageError(QStringLiteral("需要图片文件夹 IN 和照片文件夹 OUT 两个参数"));
    // Both folders are made absolute against the current directory.
    settings.input = QFileInfo(folders[0]).absoluteFilePath();
    settings.output = QFileInfo(folders[1]).absoluteFilePath();
    if (!QFileInfo(settings.input).isDir())
        return usageError(
            QStringLiteral("图片文件夹 %1 不存在").arg(QDir::toNativeSeparators(folders[0])));
    // The canonical path resolves symbolic links, so a link to the input folder is recognised as
    // that folder. It is empty for a folder that does not exist yet, and then only the cleaned
    // paths are compared.
    const QString canonicalIn = QFileInfo(settings.input).canonicalFilePath();
    const QString canonicalOut = QFileInfo(settings.output).canonicalFilePath();
    if (QDir::cleanPath(settings.input) == QDir::cleanPath(settings.output) ||
        (!canonicalOut.isEmpty() && canonicalOut == canonicalIn))
        return usageError(QStringLiteral("照片文件夹不能是图片文件夹本身：照片会与图片混在一起，"
                                         "同名的会替换图片"));
    settings.recursive = parser.isSet(recursive);
    settings.replace = parser.isSet(replace);
    settings.dryRun = parser.isSet(dryRun);
    command.useRoster = parser.isSet(rosterOption);
    // toInt clears the flag for text that is no whole number, and the range check refuses 0 and
    // negative counts. Without the option, settings.threads keeps its default.
    if (parser.isSet(threads)) {
        bool number = false;
        const int count = parser.value(threads).toInt(&number);
        if (!number || count < 1 || count > MaxThreads)
            return usageError(QStringLiteral("--threads 应为 1 到 %1 之间的整数").arg(MaxThreads));
        settings.threads = count;
    }
    // The option wins over the stored setting, and the built-in default applies when neither is
    // there. All three pass the same check below.
    const QString matchText =
        parser.isSet(match)
            ? parser.value(match)
            : ReadSetting(keys::BatchMatchBy, QString::fromLatin1(defaults::BatchMatchBy));
    const std::optional<MatchBy> by = MatchByFromText(matchText);
    if (!by)
        return usageError(
            QStringLiteral("--match 应为 number 或 idcard，而不是“%1”").arg(matchText));
    settings.matchBy = *by;
    // An empty sharedName means a batch that is not shared, so a name of blanks alone is refused
    // after trimming and does not quietly start an ordinary batch.
    if (parser.isSet(shared)) {
        if (!command.useRoster)
            return usageError(
                QStringLiteral("--batch 需要 --roster：各台电脑通过名单的数据库共同处理"));
        if (settings.dryRun)
            return usageError(QStringLiteral("--batch 不能与 --dry-run 一起使用"));
        settings.sharedName = parser.value(shared).trimmed();
        if (settings.sharedName.isEmpty())
            return usageError(QStringLiteral("--batch 需要批次的名称"));
    }
    // Must follow the --batch block, because it tells a shared batch by the name set there.
    // Without this option, the roster's own claim time applies.
    if (parser.isSet(claimTimeout)) {
        bool number = false;
        const int seconds = parser.value(claimTimeout).toInt(&number);
        if (!number || seconds < 1 || seconds > MaxClaimSeconds)
            return usageError(
                QStringLiteral("--claim-timeout 应为 1 到 %1 之间的秒数").arg(MaxClaimSeconds));
        if (settings.sharedName.isEmpty())
            return usageError(QStringLiteral("--claim-timeout 只用于 --batch"));
        settings.claimTimeout = std::chrono::seconds(seconds);
    }
    if (parser.isSet(report))
        command.report = QFileInfo(parser.value(report)).absoluteFilePath();
    return command;
}

int RunBatchCommand(const QStringList& arguments, const RosterSettingsReader& readRoster) {
    BatchCommand command = ParseBatchCommand(arguments);
    if (command.action == BatchCommand::Action::Help) {
        print(stdout, command.text);
        return 0;
    }
    if (command.action == BatchCommand::Action::Error) {
        print(stderr, command.text);
        return UsageErrorExitCode;
    }
    if (command.useRoster) {
        QString error;
        // An empty reader counts as having no roster. The batch ends here in that case and does
        // not go on as one without a roster, which would name the photos differently.
        command.settings.roster = readRoster ? readRoster(&error) : std::nullopt;
        if (!command.settings.roster) {
            print(stderr, QStringLiteral("无法使用名单：%1\n")
                              .arg(error.isEmpty() ? QStringLiteral("没有名单设置") : error));
            return BatchFailedExitCode;
        }
    }

    std::atomic<bool> stop{false};
    ConsoleObserver observer;
    BatchOutcome outcome;
    {
        // The block limits the interrupt handling to the run itself. The stop flag is declared
        // outside it and so outlives both the handler and the batch that reads it.
        const StopOnInterrupt interrupts(stop);
        outcome = RunBatch(command.settings, observer, stop);
    }
    // Must come before any other output, or the next message would continue on the progress line.
    observer.end();
    if (!outcome.failure.isEmpty())
        print(stderr, QStringLiteral("批量处理没有完成：%1\n").arg(outcome.failure));
    // A failed or interrupted batch may still have rows, so the report and the summary are
    // produced for it as well.
    int status = outcome.exitStatus();
    if (!command.report.isEmpty()) {
        const QString error = WriteBatchReport(outcome.rows, command.report);
        if (!error.isEmpty()) {
            print(stderr, error + u'\n');
            // A report that cannot be written turns only 0 or 1 into a failure. An interrupted
            // batch keeps 130, so the caller still learns the first cause.
            if (status == 0 || status == 1)
                status = BatchFailedExitCode;
        }
    }
    print(stdout, SummaryText(outcome));
    if (!command.report.isEmpty())
        print(stdout, QStringLiteral("报告：%1\n").arg(QDir::toNativeSeparators(command.report)));
    return status;
}

} // namespace kavrel::batch
