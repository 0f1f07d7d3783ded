#include "point_table.h"

#include <algorithm>
#include <stdexcept>

namespace {

const QString kDefaultName = QStringLiteral("Noname");

} // namespace

bool PointTable::addPoint(const QString& name, const QString& memo, double lat, double lon)
{
    for (int i = 1; i <= kSlots; ++i) {
        PointOfInterest& p = m_slots[static_cast<size_t>(i - 1)];
        if (p.id != 0)
            continue;
        p = PointOfInterest{i, name, lat, lon, memo};
        return true;
    }
    return false;
}

bool PointTable::addNamedPoint(double lat, double lon)
{
    return addPoint(kDefaultName, QString(), lat, lon);
}

bool PointTable::addPointRecord(const PointOfInterest& p)
{
    return addPoint(p.name, p.memo, p.lat, p.lon);
}

void PointTable::clearPoint(int32_t id)
{
    if (!inUse(id))
        return;
    m_slots[static_cast<size_t>(id - 1)] = PointOfInterest{};
}

bool PointTable::setPointText(int32_t id, const QString& name, const QString& memo)
{
    if (!inUse(id))
        return false;
    PointOfInterest& p = m_slots[static_cast<size_t>(id - 1)];
    p.name = name;
    p.memo = memo;
    return true;
}

const PointOfInterest& PointTable::slot(int i) const
{
    if (!validId(i))
        throw std::out_of_range("point slot out of range");
    return m_slots[static_cast<size_t>(i - 1)];
}

bool PointTable::inUse(int i) const
{
    return validId(i) && m_slots[static_cast<size_t>(i - 1)].id != 0;
}

bool PointTable::isEmpty() const
{
    return std::none_of(m_slots.begin(), m_slots.end(),
                        [](const PointOfInterest& p) { return p.id != 0; });
}

bool PointTable::isFull() const
{
    return std::all_of(m_slots.begin(), m_slots.end(),
                       [](const PointOfInterest& p) { return p.id != 0; });
}

void PointTable::clear()
{
    m_slots.fill(PointOfInterest{});
}
