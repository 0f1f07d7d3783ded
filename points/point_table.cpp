#include "point_table.h"

#include <stdexcept>

namespace {

const QString kDefaultName = QStringLiteral("Noname");

} // namespace

bool PointTable::AddPoint(const QString& name, const QString& memo, double lat, double lon)
{
    for (int i = 1; i <= kSlots; ++i) {
        TPOI& p = m_slots[static_cast<size_t>(i - 1)];
        if (p.Id != 0)
            continue;
        p = TPOI{i, name, lat, lon, memo};
        m_modified = true;
        return true;
    }
    return false;
}

bool PointTable::AddNamedPoint(double lat, double lon)
{
    return AddPoint(kDefaultName, QString(), lat, lon);
}

bool PointTable::AddPointRecord(const TPOI& p)
{
    return AddPoint(p.Name, p.Memo, p.Lat, p.Long);
}

void PointTable::ClearPoint(int32_t id)
{
    if (!inUse(id))
        return;
    m_slots[static_cast<size_t>(id - 1)] = TPOI{};
    m_modified = true;
}

bool PointTable::SetPointText(int32_t id, const QString& name, const QString& memo)
{
    if (!inUse(id))
        return false;
    TPOI& p = m_slots[static_cast<size_t>(id - 1)];
    if (p.Name != name || p.Memo != memo)
        m_modified = true;
    p.Name = name;
    p.Memo = memo;
    return true;
}

const TPOI& PointTable::slot(int i) const
{
    if (!validId(i))
        throw std::out_of_range("point slot out of range");
    return m_slots[static_cast<size_t>(i - 1)];
}

bool PointTable::inUse(int i) const
{
    return validId(i) && m_slots[static_cast<size_t>(i - 1)].Id != 0;
}

void PointTable::clear()
{
    m_slots.fill(TPOI{});
    m_modified = false;
}
