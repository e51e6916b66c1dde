/*
 * Makes the decisions that depend only on the camera list or a camera's position: which camera to
 * open, whether its preview starts mirrored, and how the chooser names each one.
 */
#include "CameraChoice.h"

#include <algorithm>

namespace kavrel {

std::optional<CameraInfo> ChooseCamera(const QList<CameraInfo>& cameras,
                                       const QByteArray& rememberedId) {
    if (cameras.isEmpty())
        return std::nullopt;
    const auto withId = [&](const CameraInfo& camera) {
        return camera.id == rememberedId;
    };
    // Without this test, an empty remembered id could match a camera whose own id is empty.
    if (!rememberedId.isEmpty()) {
        if (const auto it = std::find_if(cameras.begin(), cameras.end(), withId);
            it != cameras.end())
            return *it;
    }
    const auto isDefault = [](const CameraInfo& camera) {
        return camera.isDefault;
    };
    if (const auto it = std::find_if(cameras.begin(), cameras.end(), isDefault);
        it != cameras.end())
        return *it;
    return cameras.first();
}

bool MirrorByDefault(CameraPosition position) {
    return position != CameraPosition::Back;
}

QStringList CameraChoiceTexts(const QList<CameraInfo>& cameras) {
    QStringList texts;
    for (const CameraInfo& camera : cameras) {
        const auto sameDescription = [&](const CameraInfo& other) {
            return other.description == camera.description;
        };
        // The camera counts itself: a unique description gives 1 and stays plain, while two equal
        // ones give 2 and both get their id.
        const bool shared = std::count_if(cameras.begin(), cameras.end(), sameDescription) > 1;
        texts << (shared ? QStringLiteral("%1 (%2)").arg(camera.description,
                                                         QString::fromUtf8(camera.id))
                         : camera.description);
    }
    return texts;
}

} // namespace kavrel
