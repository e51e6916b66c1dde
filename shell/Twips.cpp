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

namespace {
// A place far off any screen (a hand-edited setting such as "3e38") stays far off on its own
// side instead of overflowing the conversion to int.
int roundedPixels(float twips, float twipsPerPixel) {
    constexpr float limit = 1 << 24;
    const float pixels = twips / twipsPerPixel;
    if (std::isnan(pixels))
        return 0;
    return qRound(std::clamp(pixels, -limit, limit));
}
} // namespace

QRect TwipsToPixelRect(float left, float top, float width, float height, TwipsPerPixel factors) {
    return QRect(roundedPixels(left, factors.x), roundedPixels(top, factors.y),
                 roundedPixels(width, factors.x), roundedPixels(height, factors.y));
}

} // namespace kavrel
