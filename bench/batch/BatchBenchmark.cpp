// The batch on phone-sized pictures made here from pictures Debian ships: 12-megapixel JPEGs
// (4000 x 3000, or 3000 x 4000 upright, a third of these stored on their side with an EXIF
// orientation, as phones store them) with the portrait composited at varied sizes and places
// onto landscapes, made into 二寸 photos (413 x 579). Each configuration runs in a process of
// its own, bound to its cores, so that its peak memory is its own:
//
//   pictures per second on 1, 2, 4, 8 and all cores, the share of each step, peak memory;
//   all cores again with a full decode of every picture, and how far its photos are from the
//   reduced decode's; the same folder's first quarter, to show memory does not follow the
//   folder's size; and the Python OpenCV script (bench/batch/opencv_batch.py) in one process and
//   one a core, when python3-opencv is installed.
//
//   bench_batch [pictures]          (default 1000; the folder goes under TMPDIR, or into
//                                    KAVREL_BENCH_PICTURES, where a later run finds it)
//
// The landscapes are mate-backgrounds', the portrait python-matplotlib-data's (tools/setup.sh
// installs both); the script needs python3-opencv and opencv-data.

#include "BatchReport.h"
#include "BatchRun.h"
#include "Platform.h"

#include "FaceDetector.h"
#include "PhotoEncoding.h"
#include "PhotoPicture.h"
#include "PhotoRender.h"
#include "ProfileStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace kavrel;

namespace {

constexpr QSize Landscape(4000, 3000);
constexpr QSize Upright(3000, 4000);
const char* const PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

PhotoProfile twoInch() {
    for (const PhotoProfile& profile : PresetProfiles()) {
        if (profile.name == QStringLiteral("二寸"))
            return profile;
    }
    return BuiltInProfile();
}

// A 32-bit number from a counter, the same on every run.
quint32 mix(quint32 x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
double unit(quint32 seed) {
    return (mix(seed) & 0xFFFFFF) / double(0x1000000);
}

QStringList backgroundFiles() {
    QStringList files;
    for (const char* folder :
         {"/usr/share/backgrounds/mate/nature", "/usr/share/backgrounds/mate/abstract",
          "/usr/share/backgrounds/mate/desktop"}) {
        QDirIterator it(QString::fromLatin1(folder), {QStringLiteral("*.jpg")}, QDir::Files);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// The background filled into the canvas, the portrait at `scale` with its middle at `centre`
// (shares of the canvas) and its bottom `drop` below the canvas's.
QImage composite(const QImage& background, const QImage& portrait, QSize canvas, double scale,
                 double centre, double drop, bool mirrored) {
    QImage image(canvas, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), canvas), background);
    const QSizeF placed = QSizeF(portrait.size()) * scale;
    const QRectF where(canvas.width() * centre - placed.width() / 2.0,
                       canvas.height() + drop * canvas.height() - placed.height(), placed.width(),
                       placed.height());
    painter.drawImage(where, mirrored ? portrait.mirrored(true, false) : portrait);
    return image;
}

// Noise of a few levels on every channel of every pixel.
void addNoise(QImage& image, quint32 seed) {
    quint32 state = mix(seed) | 1u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const auto jitter = [&](int value, int shift) {
                return std::clamp(value + int((state >> shift) & 15u) - 7, 0, 255);
            };
            const QRgb p = line[x];
            line[x] = qRgb(jitter(qRed(p), 0), jitter(qGreen(p), 8), jitter(qBlue(p), 16));
        }
    }
}

QByteArray withOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray exif("Exif\0\0", 6);
    const unsigned char tiff[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                  1,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0};
    exif.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
    exif[6 + 18] = char(orientation);
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(exif.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

bool makePictures(const QString& folder, int count) {
    const QImage portrait =
        QImage(QString::fromLatin1(PortraitFile)).convertToFormat(QImage::Format_RGB32);
    const QStringList files = backgroundFiles();
    if (portrait.isNull() || files.isEmpty()) {
        std::fprintf(stderr, "install python-matplotlib-data and mate-backgrounds\n");
        return false;
    }
    // Each landscape once, at the size of either canvas.
    std::vector<QImage> backgrounds;
    for (const QString& file : files)
        backgrounds.push_back(
            QImage(file)
                .scaled(Landscape, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32));
    std::vector<int> numbers(static_cast<std::size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 0);
    std::atomic<int> failed{0};
    QtConcurrent::blockingMap(numbers, [&](int i) {
        const quint32 seed = quint32(i) * 7919u;
        const int kind = i % 3; // 0 landscape, 1 upright, 2 upright stored on its side
        const QSize canvas = kind == 0 ? Landscape : Upright;
        const QImage& background = backgrounds[std::size_t(i) % backgrounds.size()];
        // Faces from a fifth of the picture's width up, most in the middle, some near an edge.
        const double scale = (kind == 0 ? 3.3 : 3.4) + 2.2 * unit(seed + 1);
        const double centre = 0.25 + 0.5 * unit(seed + 2);
        const double drop = 0.15 * unit(seed + 3);
        QImage picture =
            composite(kind == 0 ? background : background.transformed(QTransform().rotate(90)),
                      portrait, canvas, scale, centre, drop, unit(seed + 4) < 0.5);
        // A phone's sensor noise, which is most of what makes its files 3 to 5 MB.
        addNoise(picture, seed);
        if (kind == 2)
            picture = picture.transformed(QTransform().rotate(-90));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "JPEG", 92)) {
            ++failed;
            return;
        }
        QFile file(QStringLiteral("%1/%2.jpg").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0')));
        const QByteArray bytes = kind == 2 ? withOrientation(jpeg, 6) : jpeg;
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ++failed;
    });
    return failed == 0;
}

// What one configuration's process reports.
struct Run {
    int cores = 0;
    bool reduced = true;
    int pictures = 0;
    double seconds = 0;
    double stage[6] = {};  // decode, detect, render, check, encode, write: seconds over workers
    double cpuSeconds = 0; // the process's user and system time during the batch
    double load = 0;       // the machine's load average as it started
    long peakKB = 0;
    bool ok = false;
};

double cpuSecondsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return t.tv_sec + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double loadAverage() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// The child: bound to the first `cores` processors it may use, the model read before the
// clock starts; writes the rows and the figures.
int runChild(int cores, bool reduced, const QString& in, const QString& out, const QString& rows) {
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t bound;
    CPU_ZERO(&bound);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &bound);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof bound, &bound);
    face::SharedFaceDetector();
    batch::BatchSettings settings;
    settings.input = in;
    settings.output = out;
    settings.profile = twoInch();
    settings.threads = taken;
    settings.reducedDecode = reduced;
    batch::BatchObserver quiet;
    const std::atomic<bool> stop{false};
    const double cpuBefore = cpuSecondsSoFar();
    const batch::BatchOutcome outcome = batch::RunBatch(settings, quiet, stop);
    const double cpu = cpuSecondsSoFar() - cpuBefore;
    QFile file(rows);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    for (const batch::BatchRow& row : outcome.rows)
        file.write(QJsonDocument(batch::RowToJson(row)).toJson(QJsonDocument::Compact) + '\n');
    const auto s = [](std::chrono::nanoseconds t) {
        return std::chrono::duration<double>(t).count();
    };
    // The process's own peak: VmHWM, since an exec'd child's ru_maxrss starts from its parent's.
    long peakKB = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peakKB = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    std::printf("RESULT %.3f %ld %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", cpu, peakKB,
                outcome.processed, s(outcome.elapsed), s(outcome.times.decode),
                s(outcome.times.detect), s(outcome.times.render), s(outcome.times.check),
                s(outcome.times.encode), s(outcome.times.write));
    return 0;
}

Run runOnce(const QString& self, int cores, bool reduced, const QString& in, const QString& out,
            const QString& rows);

// The machine is shared: the fastest of a few runs is the one others disturbed least (the
// load average as it started is shown). Memory is the largest peak of them.
Run runConfiguration(const QString& self, int cores, bool reduced, const QString& in,
                     const QString& out, const QString& rows) {
    const int repeats = std::max(1, qEnvironmentVariableIntValue("KAVREL_BENCH_REPEATS"));
    Run best;
    long peak = 0;
    for (int i = 0; i < (qEnvironmentVariableIsSet("KAVREL_BENCH_REPEATS") ? repeats : 3); ++i) {
        const double load = loadAverage();
        Run run = runOnce(self, cores, reduced, in, out, rows);
        run.load = load;
        if (!run.ok)
            continue;
        peak = std::max(peak, run.peakKB);
        if (!best.ok || run.seconds < best.seconds)
            best = run;
    }
    best.peakKB = peak;
    return best;
}

Run runOnce(const QString& self, int cores, bool reduced, const QString& in, const QString& out,
            const QString& rows) {
    Run run;
    run.cores = cores;
    run.reduced = reduced;
    QDir(out).removeRecursively();
    const QString result = out + QStringLiteral(".result");
    const QByteArray program = self.toLocal8Bit();
    const QByteArrayList words = {
        program,          "--run",           QByteArray::number(cores), reduced ? "1" : "0",
        in.toLocal8Bit(), out.toLocal8Bit(), rows.toLocal8Bit()};
    std::vector<char*> argv;
    for (const QByteArray& word : words)
        argv.push_back(const_cast<char*>(word.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, result.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    QFile file(result);
    if (!file.open(QIODevice::ReadOnly))
        return run;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 11 || fields[0] != "RESULT")
        return run;
    run.cpuSeconds = fields[1].toDouble();
    run.peakKB = fields[2].toLong();
    run.pictures = fields[3].toInt();
    run.seconds = fields[4].toDouble();
    for (int i = 0; i < 6; ++i)
        run.stage[i] = fields[5 + i].toDouble();
    run.ok = true;
    return run;
}

void printRun(const Run& run, double oneCore) {
    const double perSecond = run.pictures / run.seconds;
    const double total = std::accumulate(std::begin(run.stage), std::end(run.stage), 0.0);
    const auto share = [&](int i) {
        return total > 0 ? 100.0 * run.stage[i] / total : 0.0;
    };
    std::printf("%5d  %-7s %7.1f  %7.2f  %6.2f  %7.1f   %5.1f  %5.1f  %5.1f  %5.1f  %5.1f  %5.1f"
                "  %7.0f  %5.1f\n",
                run.cores, run.reduced ? "reduced" : "full", perSecond,
                oneCore > 0 ? perSecond / oneCore : 0.0,
                oneCore > 0 ? perSecond / (oneCore * run.cores) : 0.0,
                run.cpuSeconds > 0 ? run.pictures / run.cpuSeconds : 0.0, share(0), share(1),
                share(2), share(3), share(4), share(5), run.peakKB / 1024.0, run.load);
}

std::vector<QJsonObject> readRows(const QString& path) {
    std::vector<QJsonObject> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            rows.push_back(QJsonDocument::fromJson(line).object());
    }
    return rows;
}

double psnr(const QImage& a, const QImage& b) {
    double squared = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squared += double(d) * d;
        }
    const double mse = squared / (3.0 * a.width() * a.height());
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// How far the reduced decode's photos are from the full decode's: the whole road (the crop
// moves as the detector sees a slightly different working copy), and the same crop rendered
// from the full-scale picture (the decode alone).
void compareDecodes(const QString& in, const QString& reducedOut, const QString& reducedRows,
                    const QString& fullOut, const QString& fullRows) {
    const PhotoProfile profile = twoInch();
    std::vector<double> road, decodeOnly, moved;
    QHash<QString, QRectF> fullCrops;
    for (const QJsonObject& json : readRows(fullRows)) {
        const batch::BatchRow row = batch::RowFromJson(json);
        fullCrops.insert(row.source, row.crop);
    }
    int counted = 0;
    for (const QJsonObject& json : readRows(reducedRows)) {
        const batch::BatchRow row = batch::RowFromJson(json);
        if (row.result != batch::BatchResult::Written)
            continue;
        if (const QRectF other = fullCrops.value(row.source); !other.isEmpty())
            moved.push_back(std::max({std::abs(row.crop.top() - other.top()),
                                      std::abs(row.crop.left() - other.left()),
                                      std::abs(row.crop.height() - other.height())}) /
                            other.height() * 100.0);
        const QString name = QFileInfo(row.output).fileName();
        const QImage reduced(reducedOut + u'/' + name);
        const QImage full(fullOut + u'/' + name);
        if (reduced.isNull() || full.isNull())
            continue;
        road.push_back(psnr(reduced, full));
        // The decode alone on every eighth photo: a 12-megapixel decode each.
        if (counted++ % 8 != 0)
            continue;
        const QImage fromFull =
            RenderCrop(ReadPictureFile(in + u'/' + row.source), row.crop, profile.pixels, {});
        const auto encoded = EncodeForProfile(fromFull, profile);
        const auto& bytes = std::get<EncodedPhoto>(encoded).bytes;
        decodeOnly.push_back(psnr(reduced, QImage::fromData(bytes.data(), int(bytes.size()))));
    }
    const auto summary = [](const char* what, std::vector<double> values) {
        if (values.empty())
            return;
        std::sort(values.begin(), values.end());
        std::printf("  %-44s %4zu photos, PSNR median %.1f dB, lowest %.1f dB\n", what,
                    values.size(), values[values.size() / 2], values.front());
    };
    summary("same crop, reduced against full decode:", decodeOnly);
    summary("whole road (detector on another copy):", road);
    if (!moved.empty()) {
        std::sort(moved.begin(), moved.end());
        std::printf("  the crops differ by a median %.2f %% of their height, at most %.2f %%\n",
                    moved[moved.size() / 2], moved.back());
    }
}

void runOpenCv(const QString& in, const QString& out, int processes) {
    QDir(out).removeRecursively();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KAVREL_OPENCV_SCRIPT), in, out, QStringLiteral("--processes"),
                  QString::number(processes)});
    if (!python.waitForFinished(3600000) || python.exitCode() != 0) {
        std::printf("  OpenCV script, %d process(es): did not run (%s)\n", processes,
                    qPrintable(QString::fromLocal8Bit(python.readAllStandardError()).trimmed()));
        return;
    }
    std::printf("  OpenCV script, %2d process(es): %s\n", processes,
                qPrintable(QString::fromLocal8Bit(python.readAllStandardOutput()).trimmed()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && QByteArray(argv[1]) == "--run") {
        QCoreApplication application(argc, argv);
        return runChild(std::atoi(argv[2]), QByteArray(argv[3]) == "1",
                        QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]),
                        QString::fromLocal8Bit(argv[6]));
    }
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::max(8, std::atoi(argv[1])) : 1000;
    QTemporaryDir scratch;
    // KAVREL_BENCH_PICTURES keeps the pictures in a folder of one's own for the next run.
    const QString kept = qEnvironmentVariable("KAVREL_BENCH_PICTURES");
    const QString in = kept.isEmpty() ? scratch.filePath(QStringLiteral("pictures")) : kept;
    QDir().mkpath(in);
    QElapsedTimer making;
    making.start();
    if (QDir(in).entryList({QStringLiteral("*.jpg")}, QDir::Files).size() != count &&
        !makePictures(in, count))
        return 1;
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(in).entryInfoList(QDir::Files))
        bytes += file.size();
    std::printf("%d pictures of 12 megapixels (%.1f MB each on average) made in %.0f s in %s\n",
                count, bytes / 1048576.0 / count, making.elapsed() / 1000.0, qPrintable(in));
    double load[3] = {};
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(file);
    }
    const int all = batch::UsableCores();
    std::printf("%d usable cores; load average before the runs %.1f %.1f %.1f\n\n", all, load[0],
                load[1], load[2]);

    const QString self = QCoreApplication::applicationFilePath();
    std::printf("cores  decode  pics/s  speed-up  per core  pics/cpu-s  decode detect render check"
                " encode write  peak MB  load\n");
    std::vector<int> coreCounts = {1, 2, 4, 8};
    coreCounts.erase(
        std::remove_if(coreCounts.begin(), coreCounts.end(), [all](int c) { return c >= all; }),
        coreCounts.end());
    coreCounts.push_back(all);
    double oneCore = 0;
    const QString reducedOut = scratch.filePath(QStringLiteral("photos-reduced"));
    const QString reducedRows = scratch.filePath(QStringLiteral("rows-reduced.json"));
    for (const int cores : coreCounts) {
        const Run run = runConfiguration(
            self, cores, true, in,
            cores == all ? reducedOut : scratch.filePath(QStringLiteral("photos")),
            cores == all ? reducedRows : scratch.filePath(QStringLiteral("rows.json")));
        if (!run.ok) {
            std::printf("%5d  failed\n", cores);
            continue;
        }
        if (cores == 1)
            oneCore = run.pictures / run.seconds;
        printRun(run, oneCore);
    }
    const QString fullOut = scratch.filePath(QStringLiteral("photos-full"));
    const QString fullRows = scratch.filePath(QStringLiteral("rows-full.json"));
    const Run full = runConfiguration(self, all, false, in, fullOut, fullRows);
    if (full.ok)
        printRun(full, oneCore);

    // A quarter of the folder through the same queues: memory stays where it was.
    const QString quarter = scratch.filePath(QStringLiteral("quarter"));
    QDir().mkpath(quarter);
    const QStringList names = QDir(in).entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < names.size() / 4; ++i)
        QFile::link(in + u'/' + names[i], quarter + u'/' + names[i]);
    const Run small = runConfiguration(self, all, true, quarter,
                                       scratch.filePath(QStringLiteral("photos-quarter")),
                                       scratch.filePath(QStringLiteral("rows-quarter.json")));
    if (small.ok)
        std::printf("\na quarter of the folder (%d pictures) on all cores: %.1f pictures/s, peak "
                    "%.0f MB\n",
                    small.pictures, small.pictures / small.seconds, small.peakKB / 1024.0);

    // What the reduced decode saves, on one core where the machine's other work matters least.
    const Run oneReduced =
        runConfiguration(self, 1, true, quarter, scratch.filePath(QStringLiteral("photos-q1")),
                         scratch.filePath(QStringLiteral("rows-q1.json")));
    const Run oneFull =
        runConfiguration(self, 1, false, quarter, scratch.filePath(QStringLiteral("photos-q1f")),
                         scratch.filePath(QStringLiteral("rows-q1f.json")));
    if (oneReduced.ok && oneFull.ok) {
        const auto perPicture = [](const Run& run, int stage) {
            return 1000.0 * run.stage[stage] / run.pictures;
        };
        const auto total = [](const Run& run) {
            return 1000.0 * std::accumulate(std::begin(run.stage), std::end(run.stage), 0.0) /
                   run.pictures;
        };
        std::printf(
            "one core, the quarter: reduced decode %.1f pictures/s (decode %.1f ms, "
            "detect %.1f ms, render %.1f ms a picture), full decode %.1f pictures/s (decode "
            "%.1f ms, detect %.1f ms, render %.1f ms): %.0f %% of the time saved\n",
            oneReduced.pictures / oneReduced.seconds, perPicture(oneReduced, 0),
            perPicture(oneReduced, 1), perPicture(oneReduced, 2),
            oneFull.pictures / oneFull.seconds, perPicture(oneFull, 0), perPicture(oneFull, 1),
            perPicture(oneFull, 2), 100.0 * (1.0 - total(oneReduced) / total(oneFull)));
    }

    // What became of the pictures, from the all-core run's rows.
    int counts[4] = {};
    for (const QJsonObject& json : readRows(reducedRows))
        ++counts[int(batch::RowFromJson(json).result)];
    std::printf("results: %d written, %d need review, %d refused, %d skipped\n\n", counts[0],
                counts[2], counts[3], counts[1]);
    std::printf("reduced against full decode (二寸, all cores):\n");
    compareDecodes(in, reducedOut, reducedRows, fullOut, fullRows);

    std::printf("\nthe same work as a Python OpenCV script:\n");
    runOpenCv(in, scratch.filePath(QStringLiteral("opencv-1")), 1);
    runOpenCv(in, scratch.filePath(QStringLiteral("opencv-n")), all);
    return 0;
}
