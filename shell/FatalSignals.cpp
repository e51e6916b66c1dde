#include "FatalSignals.h"

#include "ErrorLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>
#endif

namespace kavrel {

#ifdef Q_OS_UNIX

namespace {

// Everything the handler writes, made beforehand: in a signal handler only async-signal-safe
// calls may run (no allocation, no locks, no Qt).
struct Prepared {
    QByteArray logPath;
    QByteArray stateFolder;
    QByteArray stateLogPath;
    // The local time's offset from UTC in seconds, before and after its next change (summer
    // time), so that the entry's time is local without the time zone's files.
    qint64 offsetBefore = 0;
    qint64 changeAt = std::numeric_limits<qint64>::max();
    qint64 offsetAfter = 0;
    // Each signal's entry after its time stamp, split where its origin goes.
    struct Text {
        int signal = 0;
        QByteArray beforeOrigin;
        QByteArray afterOrigin;
    };
    std::vector<Text> texts;
};

struct Description {
    int signal;
    const char* text; // "%1" where the address goes
};
// "%1" where the handler says where the signal came from: the address of the fault for a
// signal of the processor's ("，地址 0x…"; for SIGFPE and SIGILL the instruction's), or the
// process that sent it ("，由进程 1234 发出"; the program itself for abort()).
const Description Descriptions[] = {
    {SIGSEGV, "程序因 SIGSEGV（非法访问内存%1）意外终止。"},
    {SIGBUS, "程序因 SIGBUS（总线错误%1）意外终止。"},
    {SIGFPE, "程序因 SIGFPE（算术错误%1）意外终止。"},
    {SIGILL, "程序因 SIGILL（非法指令%1）意外终止。"},
    {SIGABRT, "程序因 SIGABRT（程序中止%1）意外终止。"},
};
constexpr int SignalCount = int(sizeof(Descriptions) / sizeof(Descriptions[0]));
const QString Source = QStringLiteral("FatalSignal");
// "yyyy-MM-dd日 HH:mm:ss", the time stamp FormatErrorLogEntry begins with.
constexpr int TimeStampLength = 20;

std::atomic<const Prepared*> prepared{nullptr};
struct sigaction previous[SignalCount];
// The thread writing the entry (its id), or -1 once it is written.
std::atomic<int> writer{0};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<const Prepared*>::is_always_lock_free,
              "the handler's atomics must be lock-free");

// Room for the handler on a stack overflow (of the thread that installed it).
constexpr std::size_t AlternateStackSize = 64 * 1024;
alignas(16) char alternateStack[AlternateStackSize];

struct Line {
    char data[2048];
    std::size_t size = 0;

    void add(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length && size < sizeof(data); ++i)
            data[size++] = text[i];
    }
    void add(const QByteArray& text) { add(text.constData(), std::size_t(text.size())); }
    void digits(std::uint64_t value, int width, unsigned base = 10) {
        char reversed[32];
        int count = 0;
        do {
            reversed[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < int(sizeof(reversed)));
        while (count < width && count < int(sizeof(reversed)))
            reversed[count++] = '0';
        while (count > 0)
            add(&reversed[--count], 1);
    }
};

// Seconds since 1970 in local time as "yyyy-MM-dd日 HH:mm:ss" (days to the civil date as in
// Howard Hinnant's chrono algorithms).
void addTimeStamp(Line& line, std::int64_t local) {
    std::int64_t days = local / 86400;
    std::int64_t seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    line.digits(std::uint64_t(year), 4);
    line.add("-", 1);
    line.digits(std::uint64_t(month), 2);
    line.add("-", 1);
    line.digits(std::uint64_t(day), 2);
    line.add("日 ", sizeof("日 ") - 1);
    line.digits(std::uint64_t(seconds / 3600), 2);
    line.add(":", 1);
    line.digits(std::uint64_t(seconds / 60 % 60), 2);
    line.add(":", 1);
    line.digits(std::uint64_t(seconds % 60), 2);
}

// As WriteErrorLog's own append: no link followed, only a plain file of this account's.
bool append(const QByteArray& path, const Line& line, mode_t mode) {
    if (path.isEmpty())
        return false;
    const int fd =
        ::open(path.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool plain =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    for (std::size_t done = 0; plain && done < line.size;) {
        const ssize_t written = ::write(fd, line.data + done, line.size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += std::size_t(written);
    }
    ::close(fd);
    return plain;
}

// The state folder, made when missing, only when it is this account's alone and no link.
bool privateStateFolder(const QByteArray& folder) {
    if (folder.isEmpty())
        return false;
    ::mkdir(folder.constData(), S_IRWXU);
    struct stat info {};
    return ::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

void writeEntry(int signal, const siginfo_t* info) {
    const Prepared* p = prepared.load();
    if (p == nullptr)
        return;
    const Prepared::Text* text = nullptr;
    for (const Prepared::Text& t : p->texts)
        if (t.signal == signal)
            text = &t;
    if (text == nullptr)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t utc = now.tv_sec;
    Line line;
    addTimeStamp(line, utc + (utc < p->changeAt ? p->offsetBefore : p->offsetAfter));
    line.add(text->beforeOrigin);
    if (info != nullptr && info->si_code > 0) {
        static const char address[] = "，地址 0x";
        line.add(address, sizeof(address) - 1);
        line.digits(std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)),
                    2 * int(sizeof(void*)), 16);
    } else if (info != nullptr) {
        static const char sentBy[] = "，由进程 ";
        static const char sent[] = " 发出";
        line.add(sentBy, sizeof(sentBy) - 1);
        line.digits(std::uint64_t(info->si_pid), 1);
        line.add(sent, sizeof(sent) - 1);
    }
    line.add(text->afterOrigin);
    if (!append(p->logPath, line, 0666) && privateStateFolder(p->stateFolder))
        append(p->stateLogPath, line, 0600);
}

int indexOf(int signal) {
    for (int i = 0; i < SignalCount; ++i)
        if (Descriptions[i].signal == signal)
            return i;
    return -1;
}

// The signal goes on as if this handler had not been there.
void passOn(int signal, siginfo_t* info, void* context) {
    const int i = indexOf(signal);
    struct sigaction before {};
    if (i >= 0)
        before = previous[i];
    const bool handled = (before.sa_flags & SA_SIGINFO) != 0
                             ? before.sa_sigaction != nullptr
                             : before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN;
    if (handled) {
        ::sigaction(signal, &before, nullptr);
        if ((before.sa_flags & SA_SIGINFO) != 0)
            before.sa_sigaction(signal, info, context);
        else
            before.sa_handler(signal);
        return;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    // Blocked while this handler runs: the signal arrives, with its default action, as soon as
    // the handler returns (a fault's instruction would also fault again).
    ::raise(signal);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const int self = int(::gettid());
    int idle = 0;
    if (writer.compare_exchange_strong(idle, self)) {
        writeEntry(signal, info);
        writer.store(-1);
    } else if (idle != self) {
        // Another thread is writing its entry: give it up to a second before ending the process.
        const timespec pause{0, 10 * 1000 * 1000};
        for (int i = 0; i < 100 && writer.load() > 0; ++i)
            ::nanosleep(&pause, nullptr);
    }
    // (The same thread again, as when a sanitizer's report ends with abort(): one entry only.)
    passOn(signal, info, context);
    errno = savedErrno;
}

const Prepared* prepare() {
    auto* p = new Prepared;
    p->logPath = QFile::encodeName(ErrorLogPath());
    p->stateFolder = QFile::encodeName(UserStateFolder());
    p->stateLogPath = QFile::encodeName(StateErrorLogPath());
    const QDateTime now = QDateTime::currentDateTime();
    p->offsetBefore = now.offsetFromUtc();
    p->offsetAfter = p->offsetBefore;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetData change = zone.nextTransition(now);
        if (change.atUtc.isValid()) {
            p->changeAt = change.atUtc.toSecsSinceEpoch();
            p->offsetAfter = change.offsetFromUtc;
        }
    }
    for (const Description& d : Descriptions) {
        const QString entry = FormatErrorLogEntry(now, QString::fromUtf8(d.text), d.signal, Source)
                                  .mid(TimeStampLength);
        const qsizetype at = entry.indexOf(QStringLiteral("%1"));
        Prepared::Text text;
        text.signal = d.signal;
        text.beforeOrigin = entry.left(at).toUtf8();
        text.afterOrigin = entry.mid(at + 2).toUtf8();
        p->texts.push_back(text);
    }
    return p;
}

} // namespace

void LogFatalSignals() {
    // Never freed: a handler on another thread may be reading one until the process ends.
    static std::vector<const Prepared*>* const kept = new std::vector<const Prepared*>;
    static std::mutex guard;
    const std::lock_guard<std::mutex> lock(guard);
    kept->push_back(prepare());
    prepared.store(kept->back());

    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // A stack overflow leaves no room for the handler on the thread's own stack; a sanitizer
    // may have given the thread one already.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t ours{};
        ours.ss_sp = alternateStack;
        ours.ss_size = AlternateStackSize;
        ::sigaltstack(&ours, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const Description& d : Descriptions)
        sigaddset(&action.sa_mask, d.signal);
    for (int i = 0; i < SignalCount; ++i)
        ::sigaction(Descriptions[i].signal, &action, &previous[i]);
}

#else

void LogFatalSignals() {}

#endif

} // namespace kavrel
