#pragma once

#include <QRectF>

#include <vector>

// Whether two rectangles of positive size share some area: QRectF::intersects
// without its handling of flipped rectangles, inline, for the tens of thousands
// of tests a world view's labels take.
inline bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// Keeps drawn labels apart: a rectangle is taken only if it stays inside the
// image and clear of every rectangle taken or reserved before.
class LabelLayout {
public:
    explicit LabelLayout(const QRectF& bounds) : m_bounds(bounds) {}

    void reserve(const QRectF& r) { m_taken.push_back(r); }
    bool free(const QRectF& r) const;
    // Whether r would be free were the taken rectangle own (exactly as taken) not there.
    bool freeBut(const QRectF& r, const QRectF& own) const;
    // Moves a taken rectangle, given exactly as taken.
    void move(const QRectF& from, const QRectF& to);
    bool tryTake(const QRectF& r);
    size_t count() const { return m_taken.size(); }

private:
    QRectF m_bounds;
    std::vector<QRectF> m_taken;
};
