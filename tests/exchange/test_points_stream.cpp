#include "errors.h"
#include "number_text.h"
#include "point_table.h"
#include "points_stream.h"
#include "table_rows.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

const QString kSample = QStringLiteral("Name;Lat;Long;Memo\r\n"
                                       "1Noname;47.995439;19.840025;1\r\n"
                                       "2Noname;47.781535;19.209529;2\r\n"
                                       "3Noname;47.246775;20.490224;3");

// The used slots as "id|name|lat|long|memo", coordinates in their decimal text.
PointTable importInto(const QString& text)
{
    PointTable t;
    importPoints(text, t);
    return t;
}

// Every kind of line break becomes CR LF, as in the table after an import.
QString withCrLfBreaks(const QString& s)
{
    static const QRegularExpression anyBreak(QStringLiteral("\r\n|\n|\r"));
    return s.split(anyBreak).join(QStringLiteral("\r\n"));
}

} // namespace

class TestPointsStream : public QObject {
    Q_OBJECT

private slots:
    void nextFieldCases_data();
    void nextFieldCases();
    void exportEmptyTable();
    void exportOnePoint_data();
    void exportOnePoint();
    void exportSkipsEmptySlotsInSlotOrder();
    void importLines_data();
    void importLines();
    void importSample();
    void importAddsIntoFreeSlots();
    void importTwiceDuplicatesUpToTwenty();
    void importOverflowEndsImport_data();
    void importOverflowEndsImport();
    void roundTrip_data();
    void roundTrip();
    void randomRoundTripIsStable_data();
    void randomRoundTripIsStable();
};

void TestPointsStream::nextFieldCases_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("rest");
    QTest::newRow("first of several") << "a;b;c" << "a" << "b;c";
    QTest::newRow("last with separator") << "abc;" << "abc" << "";
    QTest::newRow("empty field") << ";x" << "" << "x";
    QTest::newRow("no separator leaves the text") << "abc" << "" << "abc";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("non-ASCII") << QStringLiteral("\u00e9\u4e2d;r") << QStringLiteral("\u00e9\u4e2d")
                               << "r";
}

void TestPointsStream::nextFieldCases()
{
    QFETCH(QString, input);
    QFETCH(QString, field);
    QFETCH(QString, rest);
    QString s = input;
    QCOMPARE(nextField(s), field);
    QCOMPARE(s, rest);
}

void TestPointsStream::exportEmptyTable()
{
    QCOMPARE(exportPoints(PointTable{}), QStringLiteral("Name;Lat;Long;Memo"));
}

void TestPointsStream::exportOnePoint_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << "Home" << "1" << 47.995439 << 19.840025
                           << "Home;47.995439;19.840025;1";
    QTest::newRow("semicolons become commas") << "a;b" << "x;;y" << 1.5 << -2.0
                                              << "a,b;1.5;-2;x,,y";
    QTest::newRow("two-line memo") << "n" << "first\r\nsecond" << 0.0 << 0.0
                                   << "n;0;0;first\\nsecond";
    QTest::newRow("lone LF and lone CR") << "a\nb" << "c\rd" << 0.0 << 0.0
                                         << "a\\nb;0;0;c\\nd";
    QTest::newRow("LF CR is two breaks") << "n" << "a\n\rb" << 0.0 << 0.0 << "n;0;0;a\\n\\nb";
    QTest::newRow("backslash n path is doubled") << "p" << "C:\\new\\Notes" << 0.0 << 0.0
                                                 << "p;0;0;C:\\\\new\\\\Notes";
    QTest::newRow("backslash before a break") << "p" << "end\\\r\nnext" << 0.0 << 0.0
                                              << "p;0;0;end\\\\\\nnext";
    QTest::newRow("decimal forms") << "" << "" << 0.00001 << -1234567890123456.0
                                   << ";1E-5;-1.23456789012346E15;";
    QTest::newRow("non-ASCII kept") << QStringLiteral("\u0150r\u00f6m \u4e2d") << QStringLiteral("\U0001F600")
                                    << 2.0 / 3.0 << 0.0001
                                    << QStringLiteral("\u0150r\u00f6m \u4e2d;0.666666666666667;0.0001;\U0001F600");
}

void TestPointsStream::exportOnePoint()
{
    QFETCH(QString, name);
    QFETCH(QString, memo);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, line);
    PointTable t;
    QVERIFY(t.addPoint(name, memo, lat, lon));
    QCOMPARE(exportPoints(t), QStringLiteral("Name;Lat;Long;Memo\r\n") + line);
    QCOMPARE(pointsLine(t.slot(1)), line);
    // A point that is in no slot (as the panel may show after a delete) writes the same line.
    QCOMPARE(pointsLine(PointOfInterest{0, name, lat, lon, memo}), line);
}

void TestPointsStream::exportSkipsEmptySlotsInSlotOrder()
{
    PointTable t;
    for (int n = 1; n <= 4; ++n)
        t.addPoint(QStringLiteral("P%1").arg(n), QString(), n, n);
    t.clearPoint(1);
    t.clearPoint(3);
    t.addPoint(QStringLiteral("new"), QString(), 9, 9);
    QCOMPARE(exportPoints(t), QStringLiteral("Name;Lat;Long;Memo\r\n"
                                             "new;9;9;\r\n"
                                             "P2;2;2;\r\n"
                                             "P4;4;4;"));
}

void TestPointsStream::importLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("points");

    QTest::newRow("header alone") << "Name;Lat;Long;Memo" << QStringList{};
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("name and latitude only is skipped") << "a;1.5" << QStringList{};
    QTest::newRow("empty longitude is skipped") << "a;1.5;;m" << QStringList{};
    QTest::newRow("lone point reads as 0") << "a;.;.;m" << QStringList{"1|a|0|0|m"};
    QTest::newRow("missing memo") << "a;1;2" << QStringList{"1|a|1|2|"};
    QTest::newRow("empty name") << ";1;2;m" << QStringList{"1||1|2|m"};
    QTest::newRow("hand-typed semicolon cuts the memo") << "a;1;2;first;second"
                                                        << QStringList{"1|a|1|2|first"};
    QTest::newRow("spaces around numbers") << "a; 1.5 ;-2 ;m" << QStringList{"1|a|1.5|-2|m"};
    QTest::newRow("comma decimal is skipped") << "a;1,5;2;m" << QStringList{};
    QTest::newRow("words are skipped") << "a;north;2;m" << QStringList{};
    QTest::newRow("the not-a-number value itself is skipped") << "a;2147483647;2;m"
                                                              << QStringList{};
    QTest::newRow("escaped breaks in either case") << "a\\Nb;1;2;x\\ny"
                                                   << QStringList{"1|a\r\nb|1|2|x\r\ny"};
    QTest::newRow("escaped backslash before n") << "a;1;2;C:\\\\new"
                                                << QStringList{"1|a|1|2|C:\\new"};
    QTest::newRow("other backslashes stay") << "a\\t;1;2;\\x\\" << QStringList{"1|a\\t|1|2|\\x\\"};
    QTest::newRow("three backslashes and n") << "a;1;2;\\\\\\n" << QStringList{"1|a|1|2|\\\r\n"};
    QTest::newRow("breaks: CR LF, LF, CR, blank lines")
        << "a;1;1;\r\nb;2;2;\nc;3;3;\rd;4;4;\r\n\r\n\n"
        << QStringList{"1|a|1|1|", "2|b|2|2|", "3|c|3|3|", "4|d|4|4|"};
    QTest::newRow("non-ASCII name, non-ASCII digits are no number")
        << QStringLiteral("\u00e9\u4e2d;1;2;\U0001F600\r\nx;\u0661;2;m")
        << QStringList{QStringLiteral("1|\u00e9\u4e2d|1|2|\U0001F600")};
}

void TestPointsStream::importLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, points);
    QCOMPARE(tableRows(importInto(text)), points);
}

void TestPointsStream::importSample()
{
    const PointTable t = importInto(kSample);
    QCOMPARE(tableRows(t), (QStringList{"1|1Noname|47.995439|19.840025|1",
                                   "2|2Noname|47.781535|19.209529|2",
                                   "3|3Noname|47.246775|20.490224|3"}));
    QCOMPARE(exportPoints(t), kSample);
}

void TestPointsStream::importAddsIntoFreeSlots()
{
    PointTable t;
    for (int n = 1; n <= 3; ++n)
        t.addPoint(QStringLiteral("old%1").arg(n), QString(), n, n);
    t.clearPoint(2);
    importPoints(QStringLiteral("x;7;7;\r\ny;8;8;"), t);
    QCOMPARE(tableRows(t), (QStringList{"1|old1|1|1|", "2|x|7|7|", "3|old3|3|3|", "4|y|8|8|"}));
}

void TestPointsStream::importTwiceDuplicatesUpToTwenty()
{
    PointTable t;
    importPoints(kSample, t);
    importPoints(kSample, t);
    QCOMPARE(tableRows(t).size(), 6);
    QCOMPARE(t.slot(4).name, QStringLiteral("1Noname"));
    QCOMPARE(t.slot(6).memo, QStringLiteral("3"));

    for (int round = 0; round < 5; ++round)
        importPoints(kSample, t);
    QCOMPARE(tableRows(t).size(), PointTable::kSlots);
    QCOMPARE(t.slot(19).name, QStringLiteral("1Noname"));
    QCOMPARE(t.slot(20).name, QStringLiteral("2Noname"));
}

void TestPointsStream::importOverflowEndsImport_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("latitude") << "a;1;2;x\r\nb;1E400;2;y\r\nc;3;4;z" << QStringList{"1|a|1|2|x"};
    QTest::newRow("longitude") << "a;1;2;x\nb;1;-1e400;y\nc;3;4;z" << QStringList{"1|a|1|2|x"};
    QTest::newRow("first line") << "b;1E400;x;y\r\nc;3;4;z" << QStringList{};
}

void TestPointsStream::importOverflowEndsImport()
{
    QFETCH(QString, text);
    QFETCH(QStringList, kept);
    PointTable t;
    QVERIFY_THROWS_EXCEPTION(OverflowError, importPoints(text, t));
    QCOMPARE(tableRows(t), kept);
}

void TestPointsStream::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("name2");
    QTest::addColumn<QString>("memo2");
    QTest::newRow("semicolon in name comes back as comma") << "a;b" << "" << "a,b" << "";
    QTest::newRow("two-line memo") << "n" << "first\r\nsecond" << "n" << "first\r\nsecond";
    QTest::newRow("backslash n path") << "n" << "C:\\new\\Notes\\" << "n" << "C:\\new\\Notes\\";
    QTest::newRow("lone LF comes back as CR LF") << "n" << "a\nb" << "n" << "a\r\nb";
}

void TestPointsStream::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, memo);
    QFETCH(QString, name2);
    QFETCH(QString, memo2);
    PointTable t;
    t.addPoint(name, memo, 47.995439, 19.840025);
    const PointTable back = importInto(exportPoints(t));
    QVERIFY(back.inUse(1));
    QVERIFY(!back.inUse(2));
    QCOMPARE(back.slot(1).name, name2);
    QCOMPARE(back.slot(1).memo, memo2);
    QCOMPARE(back.slot(1).lat, 47.995439);
    QCOMPARE(back.slot(1).lon, 19.840025);
}

void TestPointsStream::randomRoundTripIsStable_data()
{
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed = 1; seed <= 40; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

// Export, import into an empty table and export again: after the first round trip
// only normalised texts and 15-digit coordinates remain, and nothing changes further.
void TestPointsStream::randomRoundTripIsStable()
{
    QFETCH(unsigned, seed);
    std::mt19937 rng(seed);
    const QStringList pieces{"a",  "Z",  " ",    ";",    "\\",  "\\n",
                             "\\N", "n", "\r",   "\n",   "\r\n", ",",
                             ".",  "1",  "\u00e9", "\u4e2d", "\U0001F600", "\\\\"};
    auto randomText = [&] {
        QString s;
        const int length = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < length; ++k)
            s += pieces[std::uniform_int_distribution<qsizetype>(0, pieces.size() - 1)(rng)];
        return s;
    };
    auto randomCoordinate = [&] {
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
            return std::uniform_real_distribution<double>(-180, 180)(rng);
        case 1:
            return double(std::uniform_int_distribution<int>(-1000, 1000)(rng));
        case 2: {
            const double magnitude = std::pow(10.0, std::uniform_int_distribution<int>(-300, 300)(rng));
            return std::uniform_real_distribution<double>(-1, 1)(rng) * magnitude;
        }
        default:
            return 0.0;
        }
    };

    PointTable original;
    const int count = std::uniform_int_distribution<int>(0, PointTable::kSlots)(rng);
    for (int n = 0; n < count; ++n)
        QVERIFY(original.addPoint(randomText(), randomText(), randomCoordinate(), randomCoordinate()));

    const QString text1 = exportPoints(original);
    QCOMPARE(text1.split(QStringLiteral("\r\n")).size(), count + 1);
    const PointTable first = importInto(text1);
    const QString text2 = exportPoints(first);
    const PointTable second = importInto(text2);
    const QString text3 = exportPoints(second);

    QCOMPARE(text2, text1);
    QCOMPARE(text3, text2);
    QCOMPARE(tableRows(second), tableRows(first));

    for (int i = 1; i <= count; ++i) {
        const PointOfInterest& before = original.slot(i);
        const PointOfInterest& after = first.slot(i);
        QCOMPARE(after.id, i);
        QCOMPARE(after.name, withCrLfBreaks(before.name).replace(u';', u','));
        QCOMPARE(after.memo, withCrLfBreaks(before.memo).replace(u';', u','));
        QCOMPARE(formatDecimal(after.lat), formatDecimal(before.lat));
        QCOMPARE(formatDecimal(after.lon), formatDecimal(before.lon));
        QVERIFY(std::fabs(after.lat - before.lat) <= 6e-15 * std::fabs(before.lat));
        QVERIFY(std::fabs(after.lon - before.lon) <= 6e-15 * std::fabs(before.lon));
    }
}

QTEST_APPLESS_MAIN(TestPointsStream)
#include "test_points_stream.moc"
