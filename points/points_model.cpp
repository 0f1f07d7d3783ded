/*
 * Makes each edit on a copy of the table and pushes the pair, before and after, on the undo stack.
 * The push runs redo at once, so setTable is where the live table changes and the signal goes out,
 * for edits, undo and redo alike.
 */
#include "points_model.h"

#include <QUndoCommand>

// A change is the table before and after: twenty slots of shared texts cost next to nothing,
// and undo cannot drift from what redo did.
class PointsModel::TableStep : public QUndoCommand {
public:
    TableStep(PointsModel& model, PointTable before, PointTable after, const QString& text)
        : QUndoCommand(text), m_model(model), m_before(std::move(before)), m_after(std::move(after))
    {
    }

    void redo() override { m_model.setTable(m_after); }
    void undo() override { m_model.setTable(m_before); }

private:
    // A plain reference is enough: the model owns the undo stack that holds the steps.
    PointsModel& m_model;
    const PointTable m_before;
    const PointTable m_after;
};

namespace {

// Where the next point goes; 0 when the table is full.
int32_t firstFreeSlot(const PointTable& table)
{
    for (int32_t id = 1; id <= PointTable::kSlots; ++id)
        if (!table.inUse(id))
            return id;
    return 0;
}

} // namespace

PointsModel::PointsModel(QObject* parent) : QObject(parent) {}

int32_t PointsModel::addNamedPoint(double lat, double lon)
{
    // Found beforehand because the table's addNamedPoint does not return the id; both scan from
    // slot 1, so they agree.
    const int32_t id = firstFreeSlot(m_table);
    if (id == 0)
        return 0;
    PointTable after = m_table;
    after.addNamedPoint(lat, lon);
    step(after, tr("Add Point"));
    return id;
}

bool PointsModel::setPointText(int32_t id, const QString& name, const QString& memo)
{
    PointTable after = m_table;
    if (!after.setPointText(id, name, memo))
        return false;
    step(after, tr("Edit Point"));
    return true;
}

void PointsModel::clearPoint(int32_t id)
{
    PointTable after = m_table;
    after.clearPoint(id);
    step(after, tr("Delete Point"));
}

void PointsModel::edit(const QString& stepText, const std::function<void(PointTable&)>& change)
{
    PointTable after = m_table;
    try {
        change(after);
    } catch (...) {
        step(after, stepText);
        throw;
    }
    step(after, stepText);
}

void PointsModel::markSaved()
{
    m_saved = m_table;
}

void PointsModel::step(const PointTable& after, const QString& text)
{
    // A deletion of an empty slot ends here, since the copy is unchanged.
    if (after == m_table)
        return;
    m_undo.push(new TableStep(*this, m_table, after, text));
}

void PointsModel::setTable(const PointTable& table)
{
    // Stored before the signal, so a receiver that reads table() sees the new points.
    m_table = table;
    emit changed();
}
