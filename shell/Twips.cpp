#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace kavrel {

TwipsPerPixel ScreenTwipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const double dpiX = screen->logicalDotsPerInchX();
    const double dpiY = screen->logicalDotsPerInchY();
    TwipsPerPixel factors;
    if (dpiX > 0.0)
        factors.x = static_cast<float>(1440.0 / dpiX);
    if (dpiY > 0.0)
        factors.y = static_cast<float>(1440.0 / dpiY);
    return factors;
}

} // namespace kavrel

namespace kavrel {

QRect TwipsToPixelRect(float left, float top, float width, float height, TwipsPerPixel factors) {
    return QRect(qRound(left / factors.x), qRound(top / factors.y), qRound(width / factors.x),
                 qRound(height / factors.y));
}

} // namespace kavrel
