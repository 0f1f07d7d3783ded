#include "even_odd_fill.h"

#include <QImage>

#include <algorithm>
#include <cmath>

void EvenOddFill::addRing(const QPointF* points, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        QPointF a = points[i], b = points[(i + 1) % count];
        if (a.y() > b.y())
            std::swap(a, b);
        // An edge covers the scanline centres y + 0.5 with top <= y + 0.5 < bottom.
        const double first = std::ceil(a.y() - 0.5), end = std::ceil(b.y() - 0.5);
        if (first < end && end > 0 && first < m_height)
            m_edges.push_back({a.y(), b.y(), a.x(), (b.x() - a.x()) / (b.y() - a.y())});
    }
}

void EvenOddFill::fill(QImage& image, uint32_t rgb)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    Q_ASSERT(image.height() <= m_height);
    const int width = image.width(), height = image.height();
    const uint32_t pixel = 0xFF000000u | rgb;
    std::sort(m_edges.begin(), m_edges.end(),
              [](const Edge& a, const Edge& b) { return a.top < b.top; });

    // The edges crossing the current scanline, kept in order of x: from one
    // scanline to the next they barely move, so an insertion sort is all it takes.
    struct Crossing {
        double x;
        const Edge* edge;
    };
    std::vector<Crossing> active;
    size_t next = 0;
    uchar* bits = image.bits();
    for (int y = 0; y < height; ++y) {
        const double centre = y + 0.5;
        std::erase_if(active, [centre](const Crossing& c) { return c.edge->bottom <= centre; });
        for (; next < m_edges.size() && m_edges[next].top <= centre; ++next)
            if (m_edges[next].bottom > centre)
                active.push_back({0, &m_edges[next]});
        for (Crossing& c : active)
            c.x = c.edge->xAtTop + (centre - c.edge->top) * c.edge->slope;
        for (size_t i = 1; i < active.size(); ++i)
            for (size_t j = i; j > 0 && active[j].x < active[j - 1].x; --j)
                std::swap(active[j], active[j - 1]);
        auto* row =
            reinterpret_cast<uint32_t*>(bits + static_cast<qsizetype>(y) * image.bytesPerLine());
        // Pixels whose centre x + 0.5 lies in [enter, leave).
        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            const double from =
                std::clamp(std::ceil(active[i].x - 0.5), 0.0, static_cast<double>(width));
            const double to =
                std::clamp(std::ceil(active[i + 1].x - 0.5), 0.0, static_cast<double>(width));
            std::fill(row + static_cast<int>(from), row + static_cast<int>(to), pixel);
        }
    }
}
