#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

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

int TwipsToPixels(float twips, float twipsPerPixel) {
    // A place far off any screen (a hand-edited setting such as "3e38", a picture zoomed on a
    // huge screen) stays far off on its own side instead of overflowing the conversion to int.
    constexpr double limit = 1 << 24;
    const double pixels = double(twips) / double(twipsPerPixel);
    if (std::isnan(pixels))
        return 0;
    return int(std::round(std::clamp(pixels, -limit, limit)));
}

QRect TwipsToPixelRect(float left, float top, float width, float height, TwipsPerPixel factors) {
    return QRect(TwipsToPixels(left, factors.x), TwipsToPixels(top, factors.y),
                 TwipsToPixels(width, factors.x), TwipsToPixels(height, factors.y));
}

} // namespace kavrel
