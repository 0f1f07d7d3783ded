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
