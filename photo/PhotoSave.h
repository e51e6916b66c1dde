#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

#include "PhotoEncoding.h"

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace kavrel {

// The options word both windows pass to the encoder: quality 50, chroma halved in both
// directions, colour.
inline constexpr quint32 PhotoJpegOptions = 0x332;
// The pause before the grab and before the bitmap is read back; blocks, no events run.
inline constexpr unsigned long PhotoSavePauseMs = 100;

// Writes the photo file of the built-in output from what the view shows, the save of both photo
// windows: deletes an existing file (a link is removed, never what it points to) unless
// deleteOldFirst is false, when the finished file replaces it; either way a device, FIFO,
// socket or folder under the name is left and fails the save. Then it pauses, grabs the view
// (grabView: the window's grab of the box over the frame, border included), writes the grab as
// a bitmap file, pauses, reads the bitmap back (handing it to `showReloaded`, the window's
// hidden save view, when given) and encodes that as the JPEG under photoPath.
//
// The bitmap goes to a file without a name (OpenUnnamedFile), on the target's file system where
// it can; the encoder writes its file under a temporary name beside the target and moves the
// finished file into place. Temporary files are removed whatever happens, and a failed save
// leaves no file under photoPath.
//
// Throws Failure (the description names the photo's path, never a temporary file, and the
// system's reason) when a step fails: the old file cannot be deleted, the name is too long, the
// folder is not writable, a write fails (a full disk). Returns false when the encoder refuses
// the picture; the caller tells the operator the save failed.
bool SavePhotoFile(const std::function<QImage()>& grabView, const QString& photoPath,
                   const std::function<void(const QImage&)>& showReloaded = {},
                   bool deleteOldFirst = true);

// Writes the photo file of any other profile from the photo rendered at its pixel size: encodes
// it as the profile asks (EncodeForProfile), and only then deletes an existing file, when
// deleteOldFirst, and puts the bytes in place (WritePhotoFile). Returns the refusal sentence
// when the profile's file-size window cannot be met; no file is touched then. Throws Failure as
// SavePhotoFile does.
// The photo file of the built-in output, in memory: what SavePhotoFile writes for the same grab.
// Empty when the encoder refuses the picture.
std::vector<std::uint8_t> EncodeBuiltInPhoto(const QImage& grab);

// Puts a photo encoded in memory under photoPath, as SaveRenderedPhoto does once it has encoded:
// deletes an existing file first when deleteOldFirst (else the finished file replaces it), then
// WritePhotoFile. Throws Failure as SavePhotoFile does.
void PutEncodedPhoto(const std::vector<std::uint8_t>& bytes, const QString& photoPath,
                     bool deleteOldFirst);

std::variant<EncodedPhoto, QString> SaveRenderedPhoto(const QImage& photo,
                                                      const PhotoProfile& profile,
                                                      const QString& photoPath,
                                                      bool deleteOldFirst);

} // namespace kavrel
