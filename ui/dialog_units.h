#pragma once
// Dialog units: positions and sizes in the templates are given in quarters of the font's
// average character width (x) and eighths of its height (y), so a layout follows the font.

#include <QFont>
#include <QRect>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int ToPixelsX(int x) const { return x * m_nCharWidth / 4; }
    int ToPixelsY(int y) const { return y * m_nCharHeight / 8; }
    QRect ToPixels(int x, int y, int cx, int cy) const;

private:
    int m_nCharWidth;
    int m_nCharHeight;
};
