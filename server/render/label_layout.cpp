#include "label_layout.h"

#include <algorithm>

bool LabelLayout::Free(const QRectF& r) const
{
    return bounds_.contains(r) &&
           std::none_of(taken_.begin(), taken_.end(), [&](const QRectF& t) { return t.intersects(r); });
}

bool LabelLayout::TryTake(const QRectF& r)
{
    if (!Free(r))
        return false;
    taken_.push_back(r);
    return true;
}
