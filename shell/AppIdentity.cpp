/*
 * Turns the KAVREL_VERSION macro into a string and collects seven bundled PNG sizes as the
 * fallback for the theme lookup.
 */
#include "AppIdentity.h"

namespace kavrel {

QString ApplicationVersion() {
    return QStringLiteral(KAVREL_VERSION);
}

QIcon ApplicationIcon() {
    QIcon bundled;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        bundled.addFile(QStringLiteral(":/kavrel/app/kavrel-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QLatin1String(ApplicationId), bundled);
}

} // namespace kavrel
