#pragma once

#include <QPointF>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

class QImage;

// Antialiased lines one pixel wide, blended straight into an RGB32 picture.
// Coasts and borders are thousands of short segments; QPainter's cosmetic pen
// spends more per segment setting up than these spend drawing it.
//
// Each pixel column (or row, for steep segments) gets coverage split between
// the two pixels nearest the line, scaled by how much of the column the segment
// spans, so segments meeting at a vertex share its column: no gap, no blot.
// Coordinates are the painter's: pixel edges at integers.
class Hairlines {
public:
    // opacity in (0, 1]: a pen narrower than a pixel is drawn as this share of one.
    Hairlines(QImage& image, uint32_t rgb, double opacity);

    void drawPolyline(const QPointF* points, size_t count);
    void drawLine(QPointF a, QPointF b);

private:
    void blend(int x, int y, double coverage);

    uchar* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    uint32_t m_rgb;
    double m_opacity;
};
