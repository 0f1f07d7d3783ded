/*
 * Checks a fixed-size table of points whose slots count from 1 and whose ids equal their slot
 * numbers. Tests build their own tables, mostly through fill, so they share no state and can run
 * in any order. Where an operation must be refused, dump takes a snapshot of the whole table
 * before and after, which catches a stray change in a slot that the test does not name. The
 * program runs without an application object.
 */
#include "point_table.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

QString nameOf(int n)
{
    return QStringLiteral("P%1").arg(n);
}

// Fills slots 1 ... count with points P1 ... Pcount at latitude n, longitude -n.
void fill(PointTable& t, int count)
{
    for (int n = 1; n <= count; ++n)
        QVERIFY(t.addPoint(nameOf(n), QStringLiteral("memo %1").arg(n), n, -n));
}

// Every slot's content as one comparable text.
QStringList dump(const PointTable& t)
{
    QStringList out;
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        const PointOfInterest& p = t.slot(i);
        // After fill, slot 3 reads "3|P3|3|-3|memo 3|1". The last field is inUse as 1 or 0, so a
        // slot that differs only in being occupied still shows up in a comparison.
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(p.id)
                   .arg(p.name)
                   .arg(p.lat)
                   .arg(p.lon)
                   .arg(p.memo)
                   .arg(t.inUse(i));
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(std::function<void(PointTable&)>)

class TestPointTable : public QObject {
    Q_OBJECT

private slots:
    void startsEmpty();
    void addStoresAllFields();
    void twentyFirstIsDropped();
    void freedSlotIsReused();
    void clearPointOutOfRangeIsIgnored_data();
    void clearPointOutOfRangeIsIgnored();
    void namedPointAndRecord();
    void setPointTextCases();
    void clearEmptiesEverything();
    void slotOutOfRange();
};

void TestPointTable::startsEmpty()
{
    const PointTable t;
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        QVERIFY(!t.inUse(i));
        QCOMPARE(t.slot(i).id, 0);
        QVERIFY(t.slot(i).name.isEmpty());
    }
}

void TestPointTable::addStoresAllFields()
{
    PointTable t;
    // The line break, the semicolon in the name and the characters outside ASCII must come back
    // unchanged: the table stores text verbatim.
    const QString memo = QStringLiteral("first line\r\nzweite Zeile \u00e9\u4e2d");
    QVERIFY(t.addPoint(QStringLiteral("K\u00f6ln;x"), memo, 50.94, 6.96));
    const PointOfInterest& p = t.slot(1);
    QCOMPARE(p.id, 1);
    QCOMPARE(p.name, QStringLiteral("K\u00f6ln;x"));
    QCOMPARE(p.memo, memo);
    QCOMPARE(p.lat, 50.94);
    QCOMPARE(p.lon, 6.96);
    QVERIFY(t.inUse(1));
    QVERIFY(!t.inUse(2));
}

void TestPointTable::twentyFirstIsDropped()
{
    PointTable t;
    fill(t, PointTable::kSlots);
    const QStringList full = dump(t);
    QVERIFY(!t.addPoint(QStringLiteral("extra"), QString(), 1, 1));
    // Returning false is not enough: a refused add must not overwrite an occupied slot either.
    QCOMPARE(dump(t), full);
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        QCOMPARE(t.slot(i).id, i);
        QCOMPARE(t.slot(i).name, nameOf(i));
    }
}

void TestPointTable::freedSlotIsReused()
{
    PointTable t;
    fill(t, 5);
    t.clearPoint(3);
    QVERIFY(!t.inUse(3));
    const PointOfInterest& cleared = t.slot(3);
    QCOMPARE(cleared.id, 0);
    QVERIFY(cleared.name.isEmpty());
    QVERIFY(cleared.memo.isEmpty());
    // QCOMPARE is fuzzy for doubles, but against 0.0 it passes for zero alone, so a leftover
    // coordinate fails here.
    QCOMPARE(cleared.lat, 0.0);
    QCOMPARE(cleared.lon, 0.0);

    // An add takes the lowest free slot. With 1 to 5 filled and 3 cleared, the first add lands in
    // 3 and gets id 3; the second finds 1 to 5 occupied and lands in 6.
    QVERIFY(t.addPoint(QStringLiteral("new"), QString(), 9, 9));
    QCOMPARE(t.slot(3).id, 3);
    QCOMPARE(t.slot(3).name, QStringLiteral("new"));
    QVERIFY(t.addPoint(QStringLiteral("next"), QString(), 9, 9));
    QCOMPARE(t.slot(6).name, QStringLiteral("next"));
}

void TestPointTable::clearPointOutOfRangeIsIgnored_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("0") << 0;
    // The first id past the end while kSlots is 20; a different table size needs this literal
    // changed here and in the later tests.
    QTest::newRow("21") << 21;
    QTest::newRow("25") << 25;
    QTest::newRow("-1") << -1;
    // The extreme values catch index arithmetic such as id - 1 done before the range check, which
    // would overflow for the smallest int.
    QTest::newRow("int min") << INT32_MIN;
    QTest::newRow("int max") << INT32_MAX;
}

void TestPointTable::clearPointOutOfRangeIsIgnored()
{
    QFETCH(int, id);
    PointTable t;
    // A full table leaves no empty slot where a wrongly accepted clear could go unnoticed.
    fill(t, PointTable::kSlots);
    const QStringList before = dump(t);
    t.clearPoint(id);
    QCOMPARE(dump(t), before);
}

void TestPointTable::namedPointAndRecord()
{
    PointTable t;
    QVERIFY(t.addNamedPoint(47.5, 19.04));
    QCOMPARE(t.slot(1).name, QStringLiteral("Noname"));
    QVERIFY(t.slot(1).memo.isEmpty());
    QCOMPARE(t.slot(1).lat, 47.5);
    QCOMPARE(t.slot(1).lon, 19.04);

    // The record's own id is ignored: 17 goes in, but the point takes the next free slot, 2, and
    // is renumbered to match it.
    const PointOfInterest record{17, QStringLiteral("rec"), -1.25, 2.5, QStringLiteral("m")};
    QVERIFY(t.addPointRecord(record));
    QCOMPARE(t.slot(2).id, 2);
    QVERIFY(!t.inUse(17));
    QCOMPARE(t.slot(2).name, QStringLiteral("rec"));
    QCOMPARE(t.slot(2).memo, QStringLiteral("m"));
    QCOMPARE(t.slot(2).lat, -1.25);
    QCOMPARE(t.slot(2).lon, 2.5);
}

void TestPointTable::setPointTextCases()
{
    PointTable t;
    fill(t, 3);
    t.clearPoint(2);
    QVERIFY(t.setPointText(3, QStringLiteral("renamed"), QStringLiteral("a\r\nb")));
    QCOMPARE(t.slot(3).name, QStringLiteral("renamed"));
    QCOMPARE(t.slot(3).memo, QStringLiteral("a\r\nb"));
    QCOMPARE(t.slot(3).id, 3);
    // Changing the text keeps the position; 3.0 is the latitude fill gave to point 3.
    QCOMPARE(t.slot(3).lat, 3.0);

    // An empty slot stays empty, so a later Cancel or export sees nothing stale.
    const QStringList before = dump(t);
    QVERIFY(!t.setPointText(2, QStringLiteral("ghost"), QStringLiteral("x")));
    QVERIFY(!t.setPointText(0, QStringLiteral("ghost"), QStringLiteral("x")));
    QVERIFY(!t.setPointText(21, QStringLiteral("ghost"), QStringLiteral("x")));
    QCOMPARE(dump(t), before);
}

void TestPointTable::clearEmptiesEverything()
{
    PointTable t;
    fill(t, PointTable::kSlots);
    QVERIFY(!t.isEmpty());
    t.clear();
    QVERIFY(t.isEmpty());
    QCOMPARE(dump(t), dump(PointTable{}));
    // Adding after clear starts again at slot 1, so no numbering carries over from the earlier
    // points.
    QVERIFY(t.addNamedPoint(0, 0));
    QCOMPARE(t.slot(1).id, 1);
}

void TestPointTable::slotOutOfRange()
{
    const PointTable t;
    // Reading a slot outside the range throws, while inUse answers false for the same numbers, so
    // callers can probe with inUse first.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, t.slot(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, t.slot(21));
    QVERIFY(!t.inUse(0));
    QVERIFY(!t.inUse(21));
}

using TableChange = std::function<void(PointTable&)>;

// Starts from three saved points (slot 2 emptied before the save), applies one change.
QTEST_APPLESS_MAIN(TestPointTable)
#include "test_point_table.moc"
