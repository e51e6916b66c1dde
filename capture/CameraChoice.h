#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrel {

// Which way a camera looks, as the system reports it. Front: towards whoever sits before the
// screen (a laptop's built-in camera); Back: away from the screen. USB cameras report neither.
enum class CameraPosition { Unspecified, Front, Back };

// One video input as the camera window lists it.
struct CameraInfo {
    QByteArray id;       // stable while the camera is attached; remembered in the settings
    QString description; // what the operator reads
    CameraPosition position = CameraPosition::Unspecified;
    bool isDefault = false; // the system's default camera
};

// The camera to use: the remembered one when it is attached, else the system's default, else
// the first listed; nothing when there is no camera.
std::optional<CameraInfo> ChooseCamera(const QList<CameraInfo>& cameras,
                                       const QByteArray& rememberedId);

// Whether the live preview is mirrored when the operator has not decided: yes for a camera
// that faces whoever sits before the screen (a front camera), and for one that does not say
// (a USB webcam, which sits on the screen looking at the person in front of it); no for one
// that looks away from the screen. The still and the photo are never mirrored.
bool MirrorByDefault(CameraPosition position);

// The texts of the camera chooser, one per camera in order: the description, with the id
// added where two cameras share a description (two webcams of one model).
QStringList CameraChoiceTexts(const QList<CameraInfo>& cameras);

} // namespace kavrel
