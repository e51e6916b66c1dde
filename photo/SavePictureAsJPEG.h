#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

#include "EncodeDIBToJPEG.h"

#include <string>

namespace kavrel {

// Writes picture as a baseline JFIF file at path, with the options word of the encoder:
// Quality in bits 0..7, HalveChromaWidth 0x100, HalveChromaHeight 0x200, GrayOnly 0x400
// (both photo windows pass 0x332). The picture's pixels, whatever its format, reach the
// encoder as 24-bit bottom-up blue-green-red rows padded to four bytes; the file has the
// picture's own pixel size, whatever its device pixel ratio.
//
// Returns true when the complete file is in place. Returns false, touching no file, when
// the picture is null, the quality exceeds 100, the encoder refuses the bitmap (a side
// above 65535 pixels) or the file cannot be created in the target's folder.
// Throws Failure, naming the file and the reason, when writing fails part-way (disk full,
// device gone); the target is then left as it was and no partial file remains.
bool SavePictureAsJPEG(const QImage& picture, const QString& path, quint32 options);

// The same encode into any sink (memory, a file), with the JFIF density when jfif asks for one.
// False without a description for a refusal (as above; the sink is then not opened), with the
// description in *error when the sink failed.
bool EncodePicture(const QImage& picture, jpeg::ByteSink& sink, const jpeg::JfifOptions& jfif,
                   std::string* error = nullptr);

} // namespace kavrel
