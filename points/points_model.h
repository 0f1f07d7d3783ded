#pragma once

#include "point_table.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstdint>
#include <functional>

// The window's points: owns the table, changes it only by undoable steps and announces every
// change, so the markers, the panel, the close question and undo follow one signal.
class PointsModel : public QObject {
    Q_OBJECT

public:
    explicit PointsModel(QObject* parent = nullptr);

    const PointTable& table() const { return m_table; }
    QUndoStack& undoStack() { return m_undo; }

    // Each change below is one step of the undo stack, named by its text; one that would
    // change nothing takes no step.

    // The id the point took; 0 when the table is full and nothing was added.
    int32_t addNamedPoint(double lat, double lon);
    // False for an empty slot or an id out of range.
    bool setPointText(int32_t id, const QString& name, const QString& memo);
    // Ids outside 1 ... kSlots and empty slots are ignored.
    void clearPoint(int32_t id);
    // Runs `change` on a copy of the table and takes the copy as one step. A change that throws
    // keeps what it did before, as its step, and the failure goes on.
    void edit(const QString& stepText, const std::function<void(PointTable&)>& change);

    // Whether the table differs from the one last saved or opened whole; undoing back to that
    // table makes it unmodified again.
    bool modified() const { return !(m_table == m_saved); }
    // The table now matches the file it was saved to or opened from.
    void markSaved();

signals:
    // After every change of the table, undo and redo included.
    void changed();

private:
    class TableStep;

    // Takes `after` as one undoable step, unless it equals the table.
    void step(const PointTable& after, const QString& text);
    void setTable(const PointTable& table);

    PointTable m_table;
    PointTable m_saved;
    QUndoStack m_undo;
};
