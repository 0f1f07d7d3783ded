#pragma once

#include <QPointF>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <vector>

class QImage;

// Fills rings under the even-odd rule without antialiasing, straight into an RGB32
// picture: a pixel takes the colour when its centre lies inside, as QPainter fills an
// aliased path. A world view's land is a few thousand edges; a scanline pass over
// them costs a fraction of building and rasterising the same QPainterPath.
class EvenOddFill {
public:
    // Edges that cross no scanline of a picture this high are dropped as they come.
    explicit EvenOddFill(int height) : m_height(height) {}

    // Each ring closes back to its first point.
    void addRing(const QPointF* points, size_t count);
    void fill(QImage& image, uint32_t rgb) const;

private:
    struct Edge {
        int firstRow; // the first row of the picture it covers
        int endRow;   // the row after its last
        double top;   // its smaller y
        double xAtTop;
        double slope; // dx / dy
    };
    int m_height;
    std::vector<Edge> m_edges;
};
