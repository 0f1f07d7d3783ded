#include "label_layout.h"

#include <algorithm>

bool LabelLayout::free(const QRectF& r) const
{
    return m_bounds.contains(r) &&
           std::none_of(m_taken.begin(), m_taken.end(), [&](const QRectF& t) { return overlaps(t, r); });
}

bool LabelLayout::tryTake(const QRectF& r)
{
    if (!free(r))
        return false;
    m_taken.push_back(r);
    return true;
}

bool LabelLayout::freeBut(const QRectF& r, const QRectF& own) const
{
    return m_bounds.contains(r) &&
           std::none_of(m_taken.begin(), m_taken.end(),
                        [&](const QRectF& t) { return t != own && overlaps(t, r); });
}

void LabelLayout::move(const QRectF& from, const QRectF& to)
{
    const auto it = std::find(m_taken.begin(), m_taken.end(), from);
    if (it != m_taken.end())
        *it = to;
}
