#include "hairlines.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Segments are cut to the picture widened by this much, so a cut end lies where
// nothing is drawn and far-off pieces (millions of pixels at street scale) cost nothing.
constexpr double kClipMargin = 2;
constexpr uint32_t kAlphaOne = 256;
// Every coordinate left after the cut is above -kClipMargin - 1, so adding this
// before truncating floors it without a library call.
constexpr int kFloorBias = 8;

int floorNear(double v)
{
    return static_cast<int>(v + kFloorBias) - kFloorBias;
}

bool inside(const QPointF& p, double width, double height)
{
    return p.x() >= 0 && p.y() >= 0 && p.x() <= width && p.y() <= height;
}

// Liang-Barsky: cuts a-b to the box; false when nothing of it is inside.
bool clipToBox(QPointF& a, QPointF& b, double left, double top, double right, double bottom)
{
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
        !std::isfinite(b.y()))
        return false;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double enter = 0, leave = 1;
    const auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0) {
            if (t > leave)
                return false;
            enter = std::max(enter, t);
        } else {
            if (t < enter)
                return false;
            leave = std::min(leave, t);
        }
        return true;
    };
    if (!edge(-dx, a.x() - left) || !edge(dx, right - a.x()) || !edge(-dy, a.y() - top) ||
        !edge(dy, bottom - a.y()))
        return false;
    const QPointF start = a;
    a = start + enter * QPointF(dx, dy);
    b = start + leave * QPointF(dx, dy);
    return true;
}

} // namespace

Hairlines::Hairlines(QImage& image, uint32_t rgb, double opacity)
    : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_width(image.width()),
      m_height(image.height()), m_rgb(rgb), m_opacity(std::clamp(opacity, 0.0, 1.0))
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
}

void Hairlines::drawPolyline(const QPointF* points, size_t count)
{
    for (size_t i = 1; i < count; ++i)
        drawLine(points[i - 1], points[i]);
}

void Hairlines::drawLine(QPointF a, QPointF b)
{
    if ((!inside(a, m_width, m_height) || !inside(b, m_width, m_height)) &&
        !clipToBox(a, b, -kClipMargin, -kClipMargin, m_width + kClipMargin, m_height + kClipMargin))
        return;
    // Pixel centres at integers from here on.
    double x0 = a.x() - 0.5, y0 = a.y() - 0.5, x1 = b.x() - 0.5, y1 = b.y() - 0.5;
    // Step along the longer axis; u is that axis, v the other.
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (x1 == x0)
        return;
    const double gradient = (y1 - y0) / (x1 - x0);
    const int first = floorNear(x0 + 0.5);
    const int last = floorNear(x1 + 0.5);
    for (int u = first; u <= last; ++u) {
        // The share of this column the segment spans, and the line's place at its middle.
        const double from = std::max(x0, u - 0.5), to = std::min(x1, u + 0.5);
        const double share = to - from;
        if (share <= 0)
            continue;
        const double v = y0 + gradient * ((from + to) / 2 - x0);
        const int w = floorNear(v);
        const double f = v - w;
        if (steep) {
            blend(w, u, (1 - f) * share);
            blend(w + 1, u, f * share);
        } else {
            blend(u, w, (1 - f) * share);
            blend(u, w + 1, f * share);
        }
    }
}

void Hairlines::blend(int x, int y, double coverage)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    const auto alpha = static_cast<uint32_t>(coverage * m_opacity * kAlphaOne + 0.5);
    if (alpha == 0)
        return;
    auto* pixel = reinterpret_cast<uint32_t*>(m_bits + static_cast<qsizetype>(y) * m_stride) + x;
    // Red and blue side by side, then green: each (pen * alpha + under * (256 - alpha)) / 256,
    // rounded down, the two sums never carrying into each other.
    const uint32_t d = *pixel, keep = kAlphaOne - alpha;
    const uint32_t redBlue =
        (((m_rgb & 0xFF00FFu) * alpha + (d & 0xFF00FFu) * keep) >> 8) & 0xFF00FFu;
    const uint32_t green =
        (((m_rgb & 0x00FF00u) * alpha + (d & 0x00FF00u) * keep) >> 8) & 0x00FF00u;
    *pixel = 0xFF000000u | redBlue | green;
}
