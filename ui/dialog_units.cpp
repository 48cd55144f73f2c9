/*
 * Measures a font once, then converts dialog units to whole pixels from the stored width and
 * height.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>

namespace {

// The average advance of the 52 letters, rounded to the nearest pixel.
int AverageCharWidth(const QFontMetrics& metrics) {
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(letters);
    // Adding half the divisor rounds to nearest: a total of 390 gives 416 / 52 = 8, while 389
    // gives 7.
    return (total + letters.size() / 2) / letters.size();
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    m_nCharWidth = AverageCharWidth(metrics);
    m_nCharHeight = metrics.height();
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}
