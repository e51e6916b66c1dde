#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

namespace kavrel::roster {

// One person on the roster as an import reads it: the number is the key (and, through the file
// name pattern, usually the photo's name); extra columns of the file are kept as header/value
// pairs in their order.
struct Examinee {
    QString number;
    QString name;
    QString idCard;
    QString session;
    QList<QPair<QString, QString>> extra;

    bool operator==(const Examinee&) const = default;
};

// Where an examinee stands. Pending, Taken and Retake are stored; Claimed is what a live claim
// of a desk shows on top of them (a claim not saved in time simply stops counting). Absent
// (marked 缺考) is stored beside the status of one still to photograph: the next examinee is
// never they, and calling them up ends it.
enum class ExamineeStatus { Pending, Claimed, Taken, Retake, Absent };

// "待拍", "拍摄中", "已拍", "需重拍", "缺考".
QString StatusText(ExamineeStatus status);

// What the store knows about the photo of one examinee.
struct PhotoRecord {
    QString fileName;
    qint64 size = 0;
    QString sha256;       // lower-case hex of the file's bytes
    qint64 takenAtMs = 0; // milliseconds since the epoch, UTC, by the database's clock
    QString desk;
    bool offline = false; // taken while the desk could not reach the roster (called up offline)
};

struct ExamineeRecord {
    Examinee examinee;
    ExamineeStatus status = ExamineeStatus::Pending;
    QString claimedBy;     // the desk holding a live claim, else empty
    bool hasPhoto = false; // a photo was recorded (Taken, Retake, or claimed again after one)
    PhotoRecord photo;     // valid when hasPhoto
    // The claim this desk holds on the examinee (set by a claim; a record names it), else empty.
    QString claimToken;
};

struct RosterCounts {
    int total = 0;
    int taken = 0;
    int retake = 0;
    int claimed = 0;
    int absent = 0;

    bool operator==(const RosterCounts&) const = default;
};

} // namespace kavrel::roster
