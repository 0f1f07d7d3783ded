/*
 * Checks that PointsModel turns each effective change of its PointTable into one undo step and one
 * changed signal. Edits go through the model's own methods or through edit, which hands the table
 * to a function; the tests then compare slot names, signal counts and the length of the undo
 * stack. Calls that leave the table as it was must add neither a step nor a signal.
 */
#include "points_model.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The names of the slots in use, "-" for an empty one, up to the last in use.
QString names(const PointTable& table)
{
    QStringList out;
    for (int id = 1; id <= PointTable::kSlots; ++id)
        out << (table.inUse(id) ? table.slot(id).name : QStringLiteral("-"));
    while (!out.isEmpty() && out.last() == "-")
        out.removeLast();
    return out.join(' ');
}

// The id 99 is a filler that the table replaces with the slot number.
std::vector<PointOfInterest> records(const QStringList& names)
{
    std::vector<PointOfInterest> list;
    for (const QString& name : names)
        list.push_back({99, name, 47.5, 19.5, QStringLiteral("memo of ") + name});
    return list;
}

// Adds the records as one step, as Import and Open do; how many the table took.
int importRecords(PointsModel& model, const std::vector<PointOfInterest>& list,
                  const QString& stepText)
{
    int added = 0;
    // The counter is captured by reference and returned right afterwards, so edit has to run the
    // function before it returns, and only once.
    model.edit(stepText, [&](PointTable& table) {
        for (const PointOfInterest& p : list)
            added += table.addPointRecord(p) ? 1 : 0;
    });
    return added;
}

} // namespace

class TestPointsModel : public QObject {
    Q_OBJECT

private slots:
    void everyChangeIsOneStepBackAndForth();
    void stepsThatChangeNothingAreNotTaken();
    void fullTable();
    void modifiedFollowsTheSavedTable();
};

// Each command, undone and redone, gives back exactly the table before and after it, and
// says so by one signal each time.
void TestPointsModel::everyChangeIsOneStepBackAndForth()
{
    PointsModel model;
    QSignalSpy changed(&model, &PointsModel::changed);
    QUndoStack& undo = model.undoStack();

    QCOMPARE(importRecords(model, records({"A", "B", "C"}), QStringLiteral("Import")), 3);
    QCOMPARE(model.addNamedPoint(1.5, 2.5), 4);
    QVERIFY(model.setPointText(2, QStringLiteral("Bee"), QStringLiteral("line\r\nbreak")));
    model.clearPoint(1);
    // Deleting point 1 leaves a gap; the other points keep their slots and ids.
    QCOMPARE(names(model.table()), QStringLiteral("- Bee C Noname"));
    QCOMPARE(model.table().slot(4).lat, 1.5);
    QCOMPARE(model.table().slot(2).memo, QStringLiteral("line\r\nbreak"));
    QCOMPARE(model.table().slot(3).id, 3);
    QCOMPARE(changed.count(), 4);
    QCOMPARE(undo.count(), 4);
    QCOMPARE(undo.undoText(), QStringLiteral("Delete Point"));

    // The names after each undo, newest step first. The import of three points disappears in a
    // single step.
    const QStringList back = {"A Bee C Noname", "A B C Noname", "A B C", ""};
    for (const QString& expected : back) {
        undo.undo();
        QCOMPARE(names(model.table()), expected);
    }
    QVERIFY(!undo.canUndo());
    QCOMPARE(changed.count(), 8);
    for (int i = 0; i < 4; ++i)
        undo.redo();
    QCOMPARE(names(model.table()), QStringLiteral("- Bee C Noname"));
    QCOMPARE(changed.count(), 12);

    // The freed slot takes the next point, and that step too comes back.
    QCOMPARE(model.addNamedPoint(0, 0), 1);
    undo.undo();
    QVERIFY(!model.table().inUse(1));
}

void TestPointsModel::stepsThatChangeNothingAreNotTaken()
{
    PointsModel model;
    importRecords(model, records({"A"}), QStringLiteral("Import"));
    // The spy starts after the import, so its count covers only the calls below.
    QSignalSpy changed(&model, &PointsModel::changed);
    model.clearPoint(2);
    model.clearPoint(0);
    model.clearPoint(21);
    // The result tells whether the point exists, not whether anything changed: equal texts return
    // true without a step, an empty slot returns false.
    QVERIFY(model.setPointText(1, QStringLiteral("A"), QStringLiteral("memo of A")));
    QVERIFY(!model.setPointText(2, QStringLiteral("X"), QString()));
    QCOMPARE(importRecords(model, {}, QStringLiteral("Import")), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.undoStack().count(), 1);
}

void TestPointsModel::fullTable()
{
    PointsModel model;
    QStringList many;
    for (int i = 1; i <= 25; ++i)
        many << QString::number(i);
    // Of 25 records the first 20 are kept and the rest dropped, and the step still counts as one.
    QCOMPARE(importRecords(model, records(many), QStringLiteral("Open")), PointTable::kSlots);
    QCOMPARE(model.table().slot(20).name, QStringLiteral("20"));
    QSignalSpy changed(&model, &PointsModel::changed);
    // 0 means that no slot was free; a successful add returns the new id.
    QCOMPARE(model.addNamedPoint(1, 1), 0);
    QCOMPARE(importRecords(model, records({"late"}), QStringLiteral("Import")), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.undoStack().count(), 1);
}

void TestPointsModel::modifiedFollowsTheSavedTable()
{
    PointsModel model;
    QVERIFY(!model.modified());
    model.addNamedPoint(1, 1);
    QVERIFY(model.modified());
    model.markSaved();
    QVERIFY(!model.modified());
    model.clearPoint(1);
    QVERIFY(model.modified());
    // Back to what was saved: nothing to save.
    model.undoStack().undo();
    QVERIFY(!model.modified());
    // This goes back past the save: the table is empty, but the saved one holds a point, so it
    // counts as modified again.
    model.undoStack().undo();
    QVERIFY(model.modified());
}

QTEST_GUILESS_MAIN(TestPointsModel)
#include "test_points_model.moc"
