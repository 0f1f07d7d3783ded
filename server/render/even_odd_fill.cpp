#include "even_odd_fill.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any picture, yet inside int: coordinates are held to this before rounding.
constexpr int kFar = 1 << 30;

// The smallest whole number not below v, without a library call; NaN gives -kFar.
int ceilToInt(double v)
{
    if (!(v > -kFar))
        return -kFar;
    if (!(v < kFar))
        return kFar;
    const int whole = static_cast<int>(v); // towards zero
    return whole + (whole < v ? 1 : 0);
}

} // namespace

void EvenOddFill::addRing(const QPointF* points, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        QPointF a = points[i], b = points[(i + 1) % count];
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
            !std::isfinite(b.y()))
            continue; // an edge to no place crosses nothing
        if (a.y() > b.y())
            std::swap(a, b);
        // An edge covers the rows whose centre y + 0.5 has top <= y + 0.5 < bottom.
        const int first = ceilToInt(a.y() - 0.5), end = ceilToInt(b.y() - 0.5);
        if (first < end && end > 0 && first < m_height)
            m_edges.push_back({std::max(first, 0), std::min(end, m_height), a.y(), a.x(),
                               (b.x() - a.x()) / (b.y() - a.y())});
    }
}

void EvenOddFill::fill(QImage& image, uint32_t rgb) const
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    Q_ASSERT(image.height() <= m_height);
    const int width = image.width(), height = image.height();
    const uint32_t pixel = 0xFF000000u | rgb;

    // The edges by the first row they cover: a counting sort, two passes over them.
    std::vector<size_t> rowStart(static_cast<size_t>(height) + 1, 0);
    for (const Edge& e : m_edges)
        if (e.firstRow < height)
            ++rowStart[static_cast<size_t>(e.firstRow) + 1];
    for (size_t y = 1; y < rowStart.size(); ++y)
        rowStart[y] += rowStart[y - 1];
    std::vector<const Edge*> byRow(rowStart.back());
    std::vector<size_t> placed(rowStart.begin(), rowStart.end() - 1);
    for (const Edge& e : m_edges)
        if (e.firstRow < height)
            byRow[placed[static_cast<size_t>(e.firstRow)]++] = &e;

    // The edges crossing the current row, kept in order of x: from one row to
    // the next they barely move, so an insertion sort is all it takes.
    struct Crossing {
        double x;
        const Edge* edge;
    };
    std::vector<Crossing> active;
    uchar* bits = image.bits();
    for (int y = 0; y < height; ++y) {
        std::erase_if(active, [y](const Crossing& c) { return c.edge->endRow <= y; });
        for (size_t i = rowStart[static_cast<size_t>(y)]; i < rowStart[static_cast<size_t>(y) + 1];
             ++i)
            active.push_back({0, byRow[i]});
        const double centre = y + 0.5;
        for (Crossing& c : active)
            c.x = c.edge->xAtTop + (centre - c.edge->top) * c.edge->slope;
        for (size_t i = 1; i < active.size(); ++i)
            for (size_t j = i; j > 0 && active[j].x < active[j - 1].x; --j)
                std::swap(active[j], active[j - 1]);
        auto* row =
            reinterpret_cast<uint32_t*>(bits + static_cast<qsizetype>(y) * image.bytesPerLine());
        // Pixels whose centre x + 0.5 lies in [enter, leave).
        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            const int from = std::clamp(ceilToInt(active[i].x - 0.5), 0, width);
            const int to = std::clamp(ceilToInt(active[i + 1].x - 0.5), 0, width);
            if (from < to)
                std::fill(row + from, row + to, pixel);
        }
    }
}
