#pragma once

#include <QRect>

namespace corvilo::platform {

// The windows are drawn in twips (1/1440 inch); at 96 dots per inch a pixel is 15 twips.
inline constexpr int kTwipsPerPixel = 15;

struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

struct TwipsPoint {
    int x;
    int y;
};

constexpr QPoint toPixels(TwipsPoint twips) {
    return QPoint(twips.x / kTwipsPerPixel, twips.y / kTwipsPerPixel);
}

// A client area's size: its width and height, from the corner.
constexpr QSize clientSize(int widthTwips, int heightTwips) {
    return QSize(widthTwips / kTwipsPerPixel, heightTwips / kTwipsPerPixel);
}

constexpr QRect toPixels(TwipsRect twips) {
    return QRect(twips.left / kTwipsPerPixel, twips.top / kTwipsPerPixel,
                 twips.width / kTwipsPerPixel, twips.height / kTwipsPerPixel);
}

}  // namespace corvilo::platform
