/*
 * Tests reading and saving points files as points text, GPX, GeoJSON and CSV, from the choice of
 * format by file name to exact bytes and fault messages. QtTest pairs a slot with the function of
 * the same name plus _data, which supplies its rows, and init() gives every row an empty folder of
 * its own. Tests of whole files go through openPointsFile() or savePointsFile() and compare
 * tables, summaries or messages. Tests of the readers alone go through outcome(), which turns a
 * point list or its fault into one text, so a single comparison covers both. Expected faults are
 * kept as regular expressions, because words that come from Qt's parsers are not pinned down.
 */
#include "big_points_files.h"
#include "csv_file.h"
#include "geojson_file.h"
#include "number_text.h"
#include "point_table.h"
#include "points_file.h"
#include "points_stream.h"
#include "points_text_file.h"
#include "table_rows.h"
#include "test_files.h"
#include "trickling_device.h"
#include "unwritten_pipe.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <optional>

namespace {

// One extension for each format, so a loop over this list covers all four. The name .json is left
// out because it selects the same format as .geojson, which formatOf() checks.
const QStringList kExtensions{"txt", "gpx", "geojson", "csv"};

// Adds old1, old2 and so on at latitude n and longitude -n with an empty memo, so the first row of
// the table reads "1|old1|1|-1|". A QVERIFY that fails here returns from this helper alone: the
// test is marked as failed, but its caller runs on.
void fillNumbered(PointTable& t, int count)
{
    for (int n = 1; n <= count; ++n)
        QVERIFY(t.addPoint(QStringLiteral("old%1").arg(n), QString(), n, -n));
}

// Builds the path as the error messages show it, with the platform's separators and inside double
// quotes. The expected texts use this instead of the raw path, so they hold on platforms with
// another separator.
QString quoted(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

// Opens as Import does: the file's points added to the table.
PointsFileOpened openPointsFile(const QString& path, PointTable& table)
{
    // The file is read to its end before addPointsRead() is entered, because arguments are
    // evaluated before the call. A fault thrown while reading therefore leaves the table as it
    // was, which malformed() and unreadableFile() check.
    return addPointsRead(readPointsFile(path), table);
}

// Gives the message of a failed opening as a value that can be compared. A file that opens yields
// the text in parentheses, which matches no expected message, so the test fails and shows why. An
// exception of another type is not caught here and reaches QtTest.
QString openFailure(const QString& path, PointTable& table)
{
    try {
        openPointsFile(path, table);
    } catch (const PointsFileError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(opened without error)");
}

// The counterpart of openFailure() for saving. The table is passed on as it is, so a caller can
// look at it and at the file after the refusal.
QString saveFailure(const QString& path, PointTable& table)
{
    try {
        savePointsFile(path, table);
    } catch (const PointsFileError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(saved without error)");
}

// Makes a pattern that matches this text and nothing longer or shorter. Escaping matters because
// the messages hold dots, parentheses and quotes; without it "-90 ... 90" would accept other
// characters where the dots stand.
QString exact(const QString& text)
{
    return QRegularExpression::anchoredPattern(QRegularExpression::escape(text));
}

// A message that comes from Qt's own parser: the position is ours, the words are Qt's.
QString fromQtAt(const QString& position)
{
    return QRegularExpression::anchoredPattern(QRegularExpression::escape(position + ": ") +
                                               QStringLiteral("\\S.*"));
}

// What a reader made of a document, or the fault it found, in one comparable text.
template <typename Read>
QString outcome(Read read)
{
    // The callable does the whole reading, so a fault thrown at any moment of it is caught here
    // and nothing of a half-read list gets into the text.
    try {
        // The list holds the points kept, with notKept counting those beyond what the table can
        // take. Coordinates are printed through formatDecimal(), so two readings agree when their
        // decimals do.
        const PointList list = read();
        QStringList rows;
        for (const PointOfInterest& p : list.points)
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(p.name, QString::fromStdString(formatDecimal(p.lat)),
                             QString::fromStdString(formatDecimal(p.lon)), p.memo);
        // A CSV row "a,1,2,m" under a matching header gives "1 points, 0 more; a|1|2|m; ". The
        // word "points" does not change with the number, and the blank after the last semicolon
        // stays when nothing was ignored. Both strings go in with one arg() call, so a "%1" inside
        // a name is not taken for a placeholder.
        return QStringLiteral("%1 points, %2 more; %3; %4")
            .arg(list.points.size())
            .arg(list.notKept)
            .arg(rows.join(u' '), list.ignored.join(u','));
    } catch (const PointsFormatError& e) {
        // This is the readers' own exception, whose text starts at the position or the fault. The
        // file name is put in front of it on the way through readPointsFile(), so it does not
        // appear in outcomes.
        return QString::fromUtf8(e.what());
    }
}

// QJsonDocument's verdict on a document, in the form of a GeoJSON syntax fault: the offset
// within the document (Qt names one past its end for a string left open).
QString jsonFault(const QByteArray& bytes)
{
    // The expected fault is asked of Qt while the test runs instead of being written down, so the
    // comparison follows the wording of the Qt in use.
    QJsonParseError parse;
    QJsonDocument::fromJson(bytes, &parse);
    if (parse.error == QJsonParseError::NoError)
        return QStringLiteral("(no fault)");
    // For a document of 5 bytes and an offset of 6 this gives 5. The cast names the type for
    // std::min, which needs both arguments to have the same one.
    const qsizetype offset = std::min<qsizetype>(parse.offset, bytes.size());
    return QStringLiteral("line %1, offset %2: %3")
        .arg(bytes.left(offset).count('\n') + 1)
        .arg(offset)
        .arg(parse.errorString());
}

} // namespace

// QtTest finds the tests through the private slots, runs them in the order of declaration and
// treats a name ending in _data as the table for the slot without that ending. A new test
// therefore needs its declaration in this section, and the two names must match. Helpers stay
// outside of it, or they would run as tests.
class TestPointsFile : public QObject {
    Q_OBJECT

private slots:
    // QtTest knows this name and calls the slot before each row of each test, not once for the
    // class.
    void init();

    void formatOf_data();
    void formatOf();
    void nameFilters();

    void roundTrip_data();
    void roundTrip();
    void fullTableRoundTrip_data();
    void fullTableRoundTrip();
    void writtenForm_data();
    void writtenForm();
    void pointsTextIsExportAndImport();

    void openAddsIntoFreeSlots();
    void summary_data();
    void summary();

    void malformed_data();
    void malformed();
    void unreadableFile_data();
    void unreadableFile();

    void gpxNesting_data();
    void gpxNesting();
    void jsonRefusedAsQtRefusesIt_data();
    void jsonRefusedAsQtRefusesIt();
    void readsTheSameInAnyPieces_data();
    void readsTheSameInAnyPieces();
    void manyPointsCountedNotKept_data();
    void manyPointsCountedNotKept();

    void gpxFromAnotherProgram();
    void geoJsonFromAnotherProgram();
    void csvFromASpreadsheet();
    void shapesOfOtherPrograms_data();
    void shapesOfOtherPrograms();
    void pointsTextWithUnreadableLines();

    void saveRefusesWhatTheFormatCannotHold_data();
    void saveRefusesWhatTheFormatCannotHold();
    void saveFailureNamesTheFile();

private:
    // Only joins the names; nothing is created. It needs the folder that init() made, so it cannot
    // be used from a _data function to build rows.
    QString pathFor(const QString& fileName) const { return m_dir->filePath(fileName); }

    // Held by pointer so that init() can replace it. Letting go of the old QTemporaryDir deletes
    // its folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The new folder is created before the assignment releases the previous one, so the two cannot
// share a path. If the check fails, QtTest does not run the test for that row.
void TestPointsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The rows fix that the extension is compared without regard to case, that the last suffix alone
// decides and that it is looked for in the file name, not in the folders before it.
void TestPointsFile::formatOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    // Stands for the empty optional, as the column holds plain integers. It works as long as no
    // format has the value -1.
    const int none = -1;
    QTest::newRow("txt") << "/a/points.txt" << int(PointsFileFormat::PointsText);
    QTest::newRow("upper case") << "POINTS.TXT" << int(PointsFileFormat::PointsText);
    QTest::newRow("gpx") << "trip.gpx" << int(PointsFileFormat::Gpx);
    QTest::newRow("geojson") << "a.GeoJSON" << int(PointsFileFormat::GeoJson);
    QTest::newRow("json") << "a.json" << int(PointsFileFormat::GeoJson);
    QTest::newRow("csv") << "sheet.csv" << int(PointsFileFormat::Csv);
    QTest::newRow("last suffix counts") << "a.gpx.csv" << int(PointsFileFormat::Csv);
    QTest::newRow("kml") << "a.kml" << none;
    QTest::newRow("no extension") << "points" << none;
    // The last dot of this path belongs to the folder, so taking the text after it would give
    // "gpx/points" and not an extension.
    QTest::newRow("dot in folder only") << "/a.gpx/points" << none;
    QTest::newRow("extension as name") << "/a/gpx" << none;
}

void TestPointsFile::formatOf()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    // The enum goes through int in both places because QtTest prints integers in a failure message
    // without further help.
    const auto found = pointsFileFormatOf(path);
    QCOMPARE(found ? int(*found) : -1, format);
}

void TestPointsFile::nameFilters()
{
    // The texts are in the form Qt's file dialogs take, with the patterns in parentheses after the
    // label. The first entry unites the patterns of the others, so a new format has to appear
    // twice. The extra parentheses around the list keep its commas from being taken as macro
    // arguments.
    QCOMPARE(
        pointsFileNameFilters(),
        (QStringList{"Points files (*.txt *.gpx *.geojson *.json *.csv)", "Points text (*.txt)",
                     "GPX (*.gpx)", "GeoJSON (*.geojson *.json)", "CSV (*.csv)"}));
}

// Crosses texts that are awkward for at least one format with all formats, so that a trick needed
// by CSV, say, is also shown to do no harm in GPX.
void TestPointsFile::roundTrip_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");

    // The values are written once here and reused for every extension. Keeping the cases in a list
    // instead of direct rows is what makes the crossing below possible.
    struct Case {
        const char* tag;
        QString name;
        QString memo;
        double lat;
        double lon;
    };
    // The texts hold separators, quotes, markup and line breaks that have a meaning in one format
    // or another, and the coordinates reach the corners of the allowed range. Values with more
    // than 15 digits must be judged as printed: 2.0 / 3.0 becomes 0.666666666666667, and
    // 179.9999999999999, which has 16 digits, becomes 180.
    const QList<Case> cases{
        {"plain", "Home", "1", 47.995439, 19.840025},
        {"semicolons", "a;b", "x;;y;", 1.5, -2},
        {"commas", "Budapest, Hungary", ",", 47.4979, 19.0402},
        {"quotes", "\"quoted\" and 'single'", "\"", 0, 0},
        {"markup", "<wpt lat=\"1\"> & </gpx>", "]]> &amp; <![CDATA[x]]>", 10, 20},
        {"CR LF breaks", "two\r\nlines", "first\r\nsecond\r\n\r\nfourth", -33.8688, 151.2093},
        {"lone breaks become CR LF", "a\nb", "c\rd\n", 1, 1},
        {"backslashes", "C:\\new\\Notes\\", "\\n\\\\", 2, 2},
        {"non-Latin", QStringLiteral("\u6771\u4eac \u03a9\u03bc\u03ad\u03b3\u03b1"),
         QStringLiteral("\u0411\u0443\u0434\u0430\u043f\u0435\u0448\u0442 \U0001F5FA "
                        "\u05e9\u05dc\u05d5\u05dd"),
         35.6762, 139.6503},
        {"spaces kept", "  padded  ", " \t tab ", 3, 3},
        {"empty texts", "", "", 4, 4},
        {"csv-like memo", "n", "name,lat,lon,memo\r\n\"x\",1,2,", 5, 5},
        {"north-east corner", "NE", "", 90, 180},
        {"south-west corner", "SW", "", -90, -180},
        {"written as the antimeridian", "A", "", 0, 179.9999999999999},
        {"fifteen digits", "d", "", 2.0 / 3.0, -9.104182419012675},
        {"more digits than kept", "m", "", 47.12345678901234567, -179.99999999999999},
        {"tiny", "t", "", 0.00001, -1.23456789012345e-300},
        {"smallest subnormal", "s", "", 4.9406564584124654e-324, -0.0},
    };
    // Nineteen cases under four extensions make 76 rows. The extension goes into the tag, so a
    // failure names both, as in "gpx semicolons".
    for (const QString& extension : kExtensions)
        for (const Case& c : cases)
            QTest::addRow("%s %s", qPrintable(extension), c.tag)
                << extension << c.name << c.memo << c.lat << c.lon;
}

// Save to a file and open it into an empty table: names, memos and coordinates come
// back (to 15 digits); only the points text turns ";" into ",", as Export always has, and
// GPX writes the meridian 180 as -180, the only one of the two its schema takes.
void TestPointsFile::roundTrip()
{
    QFETCH(QString, extension);
    QFETCH(QString, name);
    QFETCH(QString, memo);
    QFETCH(double, lat);
    QFETCH(double, lon);

    // Adding has to succeed before anything is learned from the file, so the result is checked
    // here and not left to show up later as a missing point.
    PointTable table;
    QVERIFY(table.addPoint(name, memo, lat, lon));
    const QString path = pathFor("points." + extension);
    savePointsFile(path, table);

    // Reading into an empty table puts the point into slot 1. Slot 2 staying free shows that the
    // single point was not split in two, for example at a line break or separator inside a text.
    PointTable back;
    const PointsFileOpened opened = openPointsFile(path, back);
    QCOMPARE(opened.summary(), QStringLiteral("1 point added"));
    QVERIFY(back.inUse(1));
    QVERIFY(!back.inUse(2));
    const bool pointsText = extension == "txt";
    // In every format a lone CR or LF comes back as CR LF, so "a\nb" is expected as "a\r\nb". In
    // points text "a;b" is expected as "a,b" on top of that.
    QCOMPARE(back.slot(1).name,
             pointsText ? withCrLfBreaks(name).replace(u';', u',') : withCrLfBreaks(name));
    // The memo follows the same rules as the name. The memo "x;;y;" comes back from points text as
    // "x,,y,", with the number of characters unchanged.
    QCOMPARE(back.slot(1).memo,
             pointsText ? withCrLfBreaks(memo).replace(u';', u',') : withCrLfBreaks(memo));
    // Comparing the printed decimals asks for the 15 digits the file holds. The doubles themselves
    // may differ in their last bits, since 0.666666666666667 is not the same number as 2.0 / 3.0.
    QCOMPARE(formatDecimal(back.slot(1).lat), formatDecimal(lat));
    // The test is on the printed longitude, not on the value. The case with 179.9999999999999 is
    // below 180 as a double but prints as "180", so GPX must write it as -180 as well.
    QCOMPARE(formatDecimal(back.slot(1).lon),
             formatDecimal(extension == "gpx" && formatDecimal(lon) == "180" ? -180 : lon));

    // Once through, nothing changes any more: the same bytes, the same floats.
    savePointsFile(path, back);
    // The bytes are fetched before the next save, which writes to the same path. This is the
    // second generation of the file; the first was written from the original table and may differ
    // from it.
    const QByteArray second = fileBytes(path);
    PointTable again;
    openPointsFile(path, again);
    savePointsFile(path, again);
    // Equal bytes show that the changes made by the first pass, such as ";" to "," or 180 to -180,
    // are not applied again in some other way when the result is saved once more.
    QCOMPARE(fileBytes(path), second);
    QCOMPARE(again.slot(1).lat, back.slot(1).lat);
    QCOMPARE(again.slot(1).lon, back.slot(1).lon);
    QCOMPARE(tableRows(again), tableRows(back));
}

// One row for each format; the table itself is built in the test, because its slots are filled and
// freed in a certain order.
void TestPointsFile::fullTableRoundTrip_data()
{
    QTest::addColumn<QString>("extension");
    for (const QString& extension : kExtensions)
        QTest::newRow(qPrintable(extension)) << extension;
}

// Twenty points with freed and refilled slots come back in slot order.
void TestPointsFile::fullTableRoundTrip()
{
    QFETCH(QString, extension);
    PointTable table;
    // The steps keep every point on the earth, or GPX and GeoJSON would refuse to save. Latitudes
    // run from -81 for point 1 to 80.5 for point 20, longitudes from 161.5 down to -175.75.
    for (int n = 1; n <= PointTable::kSlots; ++n)
        table.addPoint(QStringLiteral("P%1 \u00e9").arg(n), QStringLiteral("memo\r\n%1").arg(n),
                       -89.5 + n * 8.5, 179.25 - n * 17.75);
    // Two points go and one comes back, so 19 stay in use with one gap among them. Without the gap
    // the renumbering below would have nothing to show.
    table.clearPoint(4);
    table.clearPoint(11);
    table.addPoint(QStringLiteral("refilled"), QString(), 1.25, 2.5);

    const QString path = pathFor("all." + extension);
    savePointsFile(path, table);
    PointTable back;
    QCOMPARE(openPointsFile(path, back).summary(), QStringLiteral("19 points added"));
    // A file carries no slot numbers, so the points come back packed from slot 1 on. Each row
    // keeps its text from the first "|" and gets a running number instead of its old one: with one
    // gap below it, the row "12|P12 ..." is expected as "11|P12 ...".
    QStringList expected;
    int id = 0;
    for (const QString& line : tableRows(table))
        expected << QString::number(++id) + line.mid(line.indexOf(u'|'));
    QCOMPARE(tableRows(back), expected);
}

// Holds the complete bytes for the three points that writtenForm() adds. The first has an accented
// letter, a semicolon, quotes and a line break; the second has an empty memo and sits on a corner;
// the third has a small latitude and the longitude 180.
void TestPointsFile::writtenForm_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("bytes");
    // Points text writes small numbers with an exponent, 0.00001 as 1E-5, and a line break as a
    // backslash and an "n". The semicolon of the name has become a comma. Lines are separated by
    // CR LF, with none after the last.
    QTest::newRow("txt") << "txt"
                         << QByteArray("Name;Lat;Long;Memo\r\n"
                                       "Caf\xc3\xa9, \"A&B\";47.5;1E-5;two\\nlines\r\n"
                                       "x;-90;-180;\r\n"
                                       "e;1E-7;180;");
    // GPX numbers are written without an exponent, since the decimal type of XML Schema does not
    // allow one. The longitude 180 appears as -180, and an empty memo has no <desc> at all. XML
    // parsers hand a CR LF on as a single LF, so getting the break back depends on the reader.
    QTest::newRow("gpx") << "gpx"
                         << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
                                       "version=\"1.1\" creator=\"mapclient\">\n"
                                       "    <wpt lat=\"47.5\" lon=\"0.00001\">\n"
                                       "        <name>Caf\xc3\xa9; &quot;A&amp;B&quot;</name>\n"
                                       "        <desc>two\r\nlines</desc>\n"
                                       "    </wpt>\n"
                                       "    <wpt lat=\"-90\" lon=\"-180\">\n"
                                       "        <name>x</name>\n"
                                       "    </wpt>\n"
                                       "    <wpt lat=\"0.0000001\" lon=\"-180\">\n"
                                       "        <name>e</name>\n"
                                       "    </wpt>\n"
                                       "</gpx>\n");
    // GeoJSON positions have the longitude first, so the first point is 1e-05, 47.5. The keys
    // stand in alphabetical order, as QJsonObject keeps them. An empty memo is written as an empty
    // description here, and 180 stays 180.
    QTest::newRow("geojson") << "geojson"
                             << QByteArray(
                                    "{\n"
                                    "    \"features\": [\n"
                                    "        {\n"
                                    "            \"geometry\": {\n"
                                    "                \"coordinates\": [\n"
                                    "                    1e-05,\n"
                                    "                    47.5\n"
                                    "                ],\n"
                                    "                \"type\": \"Point\"\n"
                                    "            },\n"
                                    "            \"properties\": {\n"
                                    "                \"description\": \"two\\r\\nlines\",\n"
                                    "                \"name\": \"Caf\xc3\xa9; \\\"A&B\\\"\"\n"
                                    "            },\n"
                                    "            \"type\": \"Feature\"\n"
                                    "        },\n"
                                    "        {\n"
                                    "            \"geometry\": {\n"
                                    "                \"coordinates\": [\n"
                                    "                    -180,\n"
                                    "                    -90\n"
                                    "                ],\n"
                                    "                \"type\": \"Point\"\n"
                                    "            },\n"
                                    "            \"properties\": {\n"
                                    "                \"description\": \"\",\n"
                                    "                \"name\": \"x\"\n"
                                    "            },\n"
                                    "            \"type\": \"Feature\"\n"
                                    "        },\n"
                                    "        {\n"
                                    "            \"geometry\": {\n"
                                    "                \"coordinates\": [\n"
                                    "                    180,\n"
                                    "                    1e-07\n"
                                    "                ],\n"
                                    "                \"type\": \"Point\"\n"
                                    "            },\n"
                                    "            \"properties\": {\n"
                                    "                \"description\": \"\",\n"
                                    "                \"name\": \"e\"\n"
                                    "            },\n"
                                    "            \"type\": \"Feature\"\n"
                                    "        }\n"
                                    "    ],\n"
                                    "    \"type\": \"FeatureCollection\"\n"
                                    "}\n");
    // In CSV the fields holding a quote or a line break are quoted, with inner quotes doubled, and
    // plain ones like x are not. Numbers have no exponent, and the last record ends with CR LF
    // too, unlike in points text.
    QTest::newRow("csv") << "csv"
                         << QByteArray(
                                "name,lat,lon,description\r\n"
                                "\"Caf\xc3\xa9; \"\"A&B\"\"\",47.5,0.00001,\"two\r\nlines\"\r\n"
                                "x,-90,-180,\r\n"
                                "e,0.0000001,180,\r\n");
}

void TestPointsFile::writtenForm()
{
    QFETCH(QString, extension);
    QFETCH(QByteArray, bytes);
    // These points and the byte texts of writtenForm_data() belong together: a change to one of
    // the points has to be made in the expected bytes of all four formats.
    PointTable table;
    table.addPoint(QStringLiteral("Caf\u00e9; \"A&B\""), QStringLiteral("two\r\nlines"), 47.5,
                   0.00001);
    table.addPoint(QStringLiteral("x"), QString(), -90, -180);
    table.addPoint(QStringLiteral("e"), QString(), 1E-7, 180);
    const QString path = pathFor("form." + extension);
    savePointsFile(path, table);
    // Bytes are compared instead of points read back, because a writer and a reader that share a
    // mistake would still agree with each other.
    QCOMPARE(fileBytes(path), bytes);
}

// A points text file holds what Export writes, and opening it adds what Import adds.
void TestPointsFile::pointsTextIsExportAndImport()
{
    // The name holds a semicolon and a real backslash followed by "n", and the memo a real line
    // break, so the escaping of both is exercised. The second longitude lies far off the earth and
    // has 16 digits: points text takes it, where GPX and GeoJSON would refuse.
    PointTable table;
    table.addPoint(QStringLiteral("a;b\\n"), QStringLiteral("l1\r\nl2"), 47.995439, 19.840025);
    table.addPoint(QStringLiteral("\u00e9"), QString(), 2.0 / 3.0, -1234567890123456.0);
    const QString path = pathFor("points.txt");
    savePointsFile(path, table);
    QCOMPARE(fileBytes(path), exportPoints(table).toUtf8());

    PointTable opened;
    PointTable imported;
    // Both tables start the same, with slots 1 and 3 in use and slot 2 free. The two new points
    // thus have to be spread over slot 2 and slot 4, and a difference in how slots are chosen
    // would show.
    fillNumbered(opened, 3);
    fillNumbered(imported, 3);
    opened.clearPoint(2);
    imported.clearPoint(2);
    // The two ways in share no step here: one table is filled from the file, the other from the
    // exported text, which never touches the disk.
    openPointsFile(path, opened);
    importPoints(exportPoints(table), imported);
    QCOMPARE(tableRows(opened), tableRows(imported));
}

void TestPointsFile::openAddsIntoFreeSlots()
{
    PointTable source;
    for (int n = 1; n <= 6; ++n)
        source.addPoint(QStringLiteral("new%1").arg(n), QString(), n, n);
    const QString path = pathFor("six.gpx");
    savePointsFile(path, source);

    // Seventeen points less two leave slots 3, 10, 18, 19 and 20 free. Of the six points in the
    // file five fit, and the sixth is the one skipped.
    PointTable table;
    fillNumbered(table, 17);
    table.clearPoint(3);
    table.clearPoint(10);
    const PointsFileOpened opened = openPointsFile(path, table);
    QCOMPARE(opened.added, 5);
    QCOMPARE(opened.skipped, 1);
    QCOMPARE(opened.summary(), QStringLiteral("5 points added, 1 skipped: the table holds 20"));
    // The gaps are filled from the lowest slot up and in the order of the file, so new1 and new2
    // go into the gaps and new3 starts after old17.
    QCOMPARE(table.slot(3).name, QStringLiteral("new1"));
    QCOMPARE(table.slot(10).name, QStringLiteral("new2"));
    QCOMPARE(table.slot(18).name, QStringLiteral("new3"));
    QCOMPARE(table.slot(20).name, QStringLiteral("new5"));
    QCOMPARE(table.slot(17).name, QStringLiteral("old17"));

    // A full table takes nothing and loses nothing.
    const QStringList full = tableRows(table);
    // With no free slot, opening is not an error: all six points are reported as skipped, and the
    // comparison below shows that no row was replaced.
    QCOMPARE(openPointsFile(path, table).summary(),
             QStringLiteral("0 points added, 6 skipped: the table holds 20"));
    QCOMPARE(tableRows(table), full);
}

// The line is built from up to three parts: points added, points skipped with the size of the
// table, and things ignored after a semicolon. Parts with nothing to say are left out, except the
// first, which also says "0 points added".
void TestPointsFile::summary_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QStringList>("ignored");
    QTest::addColumn<QString>("line");
    // The 20 is the size of the table, not the sum of the two counts: here 12 points came in and 3
    // did not.
    QTest::newRow("table fills") << 12 << 3 << QStringList{}
                                 << "12 points added, 3 skipped: the table holds 20";
    QTest::newRow("one") << 1 << 0 << QStringList{} << "1 point added";
    QTest::newRow("none") << 0 << 0 << QStringList{} << "0 points added";
    QTest::newRow("one thing ignored")
        << 2 << 0 << QStringList{"1 track"} << "2 points added; 1 track ignored";
    QTest::newRow("two things ignored") << 2 << 0 << QStringList{"2 tracks", "1 route"}
                                        << "2 points added; 2 tracks and 1 route ignored";
    // The last two entries of the ignored list are joined by "and", those before them by commas.
    // The entries are taken as they are, so each must bring its own number and noun.
    QTest::newRow("three things, table full")
        << 1 << 1 << QStringList{"a", "b", "c"}
        << "1 point added, 1 skipped: the table holds 20; a, b and c ignored";
}

void TestPointsFile::summary()
{
    QFETCH(int, added);
    QFETCH(int, skipped);
    QFETCH(QStringList, ignored);
    QFETCH(QString, line);
    // The object is built directly from its three values, so the wording is tested without a file.
    // The outer parentheses protect the commas in braces from the macro.
    QCOMPARE((PointsFileOpened{added, skipped, ignored}.summary()), line);
}

// The problem column holds a regular expression for the part of the message after the file name:
// exact() for the program's own words, fromQtAt() where Qt supplies them. Lines, features and
// positions in it count from 1.
void TestPointsFile::malformed_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    // Points text
    QTest::newRow("txt without header") << "p.txt" << QByteArray("a;1;2;m\r\n")
                                        << exact("line 1: a points text begins with the line "
                                                 "\"Name;Lat;Long;Memo\"");
    QTest::newRow("txt empty") << "p.txt" << QByteArray()
                               << exact("line 1: a points text begins with the line "
                                        "\"Name;Lat;Long;Memo\"");
    QTest::newRow("txt overflow") << "p.txt"
                                  << QByteArray("Name;Lat;Long;Memo\r\na;1;2;\r\nb;1E400;2;\r\n")
                                  << exact("line 3: Floating point overflow");
    // The byte E9 is an accented letter in Latin-1, but in UTF-8 it opens a sequence of three
    // bytes, and the semicolon after it cannot continue one.
    QTest::newRow("txt not UTF-8")
        << "p.txt" << QByteArray("Name;Lat;Long;Memo\na;1;2;\nCaf\xe9;1;2;\n")
        << exact("line 3: the text is not UTF-8");
    QTest::newRow("txt cut UTF-8 at the end")
        << "p.txt" << QByteArray("Name;Lat;Long;Memo\ra;1;2;\xc3")
        << exact("line 2: the text is not UTF-8");
    // The extension decides on the format and the content is not used to guess another one, so a
    // GPX document named .txt is refused for its first line.
    QTest::newRow("txt holding GPX") << "p.txt" << QByteArray("<?xml version=\"1.0\"?>\n<gpx/>")
                                     << exact("line 1: a points text begins with the line "
                                              "\"Name;Lat;Long;Memo\"");

    // GPX
    const QByteArray head = "<?xml version=\"1.0\"?>\n"
                            "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    const QByteArray good = "<wpt lat=\"1\" lon=\"2\"><name>ok</name></wpt>\n";
    QTest::newRow("gpx not XML") << "p.gpx" << QByteArray("hello") << fromQtAt("line 1");
    QTest::newRow("gpx empty") << "p.gpx" << QByteArray() << fromQtAt("line 1");
    // This is well-formed XML, so Qt has nothing to object to. The refusal is the reader's own,
    // which is why its words can be given in full.
    QTest::newRow("gpx other root")
        << "p.gpx" << QByteArray("<?xml version=\"1.0\"?>\n<kml><wpt/></kml>")
        << exact("line 2: the document is <kml>, not <gpx>");
    QTest::newRow("gpx waypoint without lat") << "p.gpx" << head + good + "<wpt lon=\"2\"/>\n</gpx>"
                                              << exact("line 4: the waypoint has no lat attribute");
    QTest::newRow("gpx lat not a number")
        << "p.gpx" << head + good + good + "<wpt lat=\"north\" lon=\"2\"/></gpx>"
        << exact("line 5: the waypoint's lat \"north\" is not a number");
    QTest::newRow("gpx lon beyond floats")
        << "p.gpx" << head + "<wpt lat=\"1\" lon=\"1E400\"/></gpx>"
        << exact("line 3: the waypoint's lon \"1E400\" lies "
                 "beyond the number range");
    QTest::newRow("gpx latitude off the earth")
        << "p.gpx" << head + good + "<wpt lat=\"90.5\" lon=\"2\"/></gpx>"
        << exact("line 4: the waypoint's latitude 90.5 lies outside -90 ... 90");
    QTest::newRow("gpx longitude off the earth")
        << "p.gpx" << head + "<wpt\nlat=\"1\"\nlon=\"-180.01\"/></gpx>"
        << exact("line 5: the waypoint's longitude -180.01 lies outside -180 ... 180");
    QTest::newRow("gpx element inside a name") << "p.gpx"
                                               << head + good +
                                                      "<wpt lat=\"1\" lon=\"2\">\n"
                                                      "<name>a<b>c</b></name></wpt></gpx>"
                                               << fromQtAt("line 5");
    QTest::newRow("gpx unclosed waypoint after good ones")
        << "p.gpx" << head + good + good + good + "<wpt lat=\"1\" lon=\"2\">\n</gpx>"
        << fromQtAt("line 7");
    // The fault comes after the end of the root element, so the reader may not stop at </gpx>; it
    // has to go on to the end of the document to find this.
    QTest::newRow("gpx content after the root")
        << "p.gpx" << head + good + "</gpx>\n<gpx/>" << fromQtAt("line 5");
    QTest::newRow("gpx undeclared entity") << "p.gpx"
                                           << head + "<wpt lat=\"1\" lon=\"2\">\n"
                                                     "<name>&ent;</name></wpt></gpx>"
                                           << fromQtAt("line 4");

    // GeoJSON
    const QByteArray point = "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                             "\"coordinates\": [19, 47]}, \"properties\": {\"name\": \"ok\"}}";
    auto collection = [](const QByteArray& features) {
        return "{\"type\": \"FeatureCollection\", \"features\": [\n" + features + "\n]}";
    };
    QTest::newRow("geojson syntax") << "p.geojson" << collection(point + ",\n" + point + ",\n]")
                                    << fromQtAt("line 4, offset 259");
    // Eleven bytes come before the bad one: nine up to the blank after the colon, then the quote
    // and the F. Counting from 0, it stands at offset 11.
    QTest::newRow("geojson not UTF-8")
        << "p.json" << QByteArray("{\"type\": \"F\xe9\"}") << fromQtAt("line 1, offset 11");
    QTest::newRow("geojson empty") << "p.geojson" << QByteArray() << fromQtAt("line 1, offset 0");
    QTest::newRow("geojson a list") << "p.geojson" << QByteArray("[]")
                                    << exact("the document is not a GeoJSON FeatureCollection");
    QTest::newRow("geojson an unknown geometry")
        << "p.geojson" << QByteArray("{\"type\": \"Circle\", \"coordinates\": [1, 2]}")
        << exact("the document is not a GeoJSON FeatureCollection");
    QTest::newRow("geojson bare Point without a position")
        << "p.geojson" << QByteArray("{\"type\": \"Point\", \"coordinates\": [1]}")
        << exact("the Point's coordinates are not a position");
    // The coordinates come before the type here, so what they mean is not yet known when they are
    // read. The range still has to be checked once the type turns out to be Point.
    QTest::newRow("geojson bare Point off the earth")
        << "p.geojson" << QByteArray("{\"coordinates\": [181, 2], \"type\": \"Point\"}")
        << exact("longitude 181 lies outside -180 ... 180");
    QTest::newRow("geojson MultiPoint without coordinates")
        << "p.geojson" << QByteArray("{\"type\": \"MultiPoint\"}")
        << exact("the MultiPoint's coordinates are not a list of positions");
    QTest::newRow("geojson MultiPoint of numbers")
        << "p.geojson" << QByteArray("{\"type\": \"MultiPoint\", \"coordinates\": [1, 2]}")
        << exact("position 1: not a position");
    // Positions 1 and 2 are good and two faults follow. The message is about position 3, the
    // earlier one, although position 4 is not even a pair of numbers.
    QTest::newRow("geojson MultiPoint position off the earth")
        << "p.geojson"
        << QByteArray("{\"coordinates\": [[1, 2], [3, 4], [5, -91], [\"x\"]], "
                      "\"type\": \"MultiPoint\"}")
        << exact("position 3: latitude -91 lies outside -90 ... 90");
    QTest::newRow("geojson without features")
        << "p.geojson" << QByteArray("{\"type\": \"FeatureCollection\"}")
        << exact("the FeatureCollection has no \"features\" list");
    // The second entry of the list is a plain number, which is valid JSON. Faults like this one
    // are named by the feature's place in the list, not by line and offset.
    QTest::newRow("geojson feature not an object")
        << "p.geojson" << collection(point + ", 3") << exact("feature 2: not a GeoJSON Feature");
    QTest::newRow("geojson feature without type")
        << "p.geojson" << collection(point + ", " + point + ", {\"geometry\": null}")
        << exact("feature 3: not a GeoJSON Feature");
    QTest::newRow("geojson geometry without type")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"coordinates\": [1, 2]}}")
        << exact("feature 1: the geometry has no type");
    QTest::newRow("geojson coordinates not numbers")
        << "p.geojson"
        << collection(point + ", {\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                              "\"coordinates\": [\"19\", 47]}}")
        << exact("feature 2: the Point's coordinates are not a position");
    QTest::newRow("geojson one coordinate")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                      "\"coordinates\": [19]}}")
        << exact("feature 1: the Point's coordinates are not a position");
    // Were the order taken as latitude, longitude, 47 and 95 would both be fine. Since the
    // longitude comes first, 95 is the latitude and is refused.
    QTest::newRow("geojson latitude second")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                      "\"coordinates\": [47, 95]}}")
        << exact("feature 1: latitude 95 lies outside -90 ... 90");
    QTest::newRow("geojson properties a list")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                      "\"coordinates\": [1, 2]}, \"properties\": []}")
        << exact("feature 1: the properties are not an object");
    // Text quoted from a file is put on one line and cut after 40 characters with an ellipsis, so
    // a message stays short whatever the file holds. The line break inside the type shows up as a
    // blank.
    QTest::newRow("geojson unknown geometry type")
        << "p.geojson"
        << collection(
               "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Circle\\nof a long, long, "
               "long, long, long name\", \"coordinates\": [1, 2]}}")
        << exact(QStringLiteral(
               "feature 1: the geometry type \"Circle of a long, long, long, long, long\u2026\" "
               "is not GeoJSON"));
    QTest::newRow("geojson name an object")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                      "\"coordinates\": [1, 2]}, \"properties\": {\"name\": {}}}")
        << exact("feature 1: \"name\" is not a text");
    // A null name counts as absent and the title is looked at next. The message names the key as
    // the file spells it, with its capital T.
    QTest::newRow("geojson title a list when there is no name")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                      "\"coordinates\": [1, 2]}, \"properties\": {\"name\": null, \"Title\": []}}")
        << exact("feature 1: \"Title\" is not a text");
    // The good "desc" does not make up for the bad "CMT": a value of the wrong kind refuses the
    // file even when another key could have supplied the memo.
    QTest::newRow("geojson comment a number list")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                      "\"coordinates\": [1, 2]}, \"properties\": {\"CMT\": [1], \"desc\": \"d\"}}")
        << exact("feature 1: \"CMT\" is not a text");
    // The escape is accepted as JSON syntax, so this is found when the memo is taken, and the
    // message gives the feature and the key instead of an offset.
    QTest::newRow("geojson half a surrogate pair")
        << "p.geojson"
        << collection("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
                      "\"coordinates\": [1, 2]}, \"properties\": {\"memo\": \"a\\ud800\"}}")
        << exact("feature 1: \"memo\" holds half a surrogate pair");

    // CSV
    QTest::newRow("csv empty") << "p.csv" << QByteArray("\r\n\r\n")
                               << exact("line 1: the header name,lat,lon,description is missing");
    QTest::newRow("csv header without lon")
        << "p.csv" << QByteArray("name,lat,length,memo\r\n")
        << exact("line 1: the header needs a longitude column: lon, lng, long, longitude or x");
    QTest::newRow("csv header without lat")
        << "p.csv" << QByteArray("\r\nname;latitude (deg);lon\r\n")
        << exact("line 2: the header needs a latitude column: lat, latitude or y");
    QTest::newRow("csv header of other names")
        << "p.csv" << QByteArray("Name;Breite;L\xc3\xa4nge\r\na;47,5;19\r\n")
        << exact("line 1: the header needs a latitude and a longitude column, such as lat "
                 "and lon");
    // Blanks do not separate columns, so the header is a single name. It gets a message of its
    // own, as a complaint about a missing latitude would puzzle someone who can see "lat" in the
    // file.
    QTest::newRow("csv separated by blanks")
        << "p.csv" << QByteArray("name lat lon memo\r\na 1 2 m\r\n")
        << exact("line 1: the header \"name lat lon memo\" is a single column: its names need "
                 "a comma, semicolon, tab or \"|\" between them");
    // Two different names for the latitude, y and Latitude, may stand side by side; the fault is
    // that latitude comes twice, differing only in case.
    QTest::newRow("csv coordinate twice under one name")
        << "p.csv" << QByteArray("y,Latitude,lon,LATITUDE\r\n")
        << exact("line 1: the header names the column latitude twice");
    // With semicolons between the fields "47,5" is read as 47.5, but a number can have one decimal
    // comma at most, so a second one is refused.
    QTest::newRow("csv semicolons, comma not a decimal one")
        << "p.csv" << QByteArray("name;lat;lon\r\na;47,5,1;19\r\n")
        << exact("line 2: lat \"47,5,1\" is not a number");
    QTest::newRow("csv column twice") << "p.csv" << QByteArray("name,lat,lon,Lat\r\n")
                                      << exact("line 1: the header names the column lat twice");
    QTest::newRow("csv field missing")
        << "p.csv" << QByteArray("name,lat,lon,memo\r\na,1,2,m\r\nb,1,2\r\n")
        << exact("line 3: 3 fields where the header has 4");
    QTest::newRow("csv one field") << "p.csv" << QByteArray("name,lat,lon,memo\nb\n")
                                   << exact("line 2: 1 field where the header has 4");
    QTest::newRow("csv quote left open") << "p.csv"
                                         << QByteArray("name,lat,lon,memo\r\na,1,2,m\r\n"
                                                       "b,1,2,\"open\r\nstill\r\n")
                                         << exact("line 3: a quoted field is not closed");
    QTest::newRow("csv text after a quote")
        << "p.csv" << QByteArray("name,lat,lon,memo\n\"a\"b,1,2,m\n")
        << exact("line 2: text follows the closing quote of a field");
    // With commas between the fields a decimal comma is not accepted, even when quotes make the
    // field unambiguous.
    QTest::newRow("csv decimal comma")
        << "p.csv" << QByteArray("name,lat,lon,memo\na,\"47,5\",19,\n")
        << exact("line 2: lat \"47,5\" is not a number");
    QTest::newRow("csv empty lon") << "p.csv" << QByteArray("name,lat,lon,memo\na,47,,\n")
                                   << exact("line 2: lon \"\" is not a number");
    QTest::newRow("csv line counted through quoted breaks")
        << "p.csv" << QByteArray("name,lat,lon,memo\r\n\"a\r\nb\",1,2,\"c\nd\re\"\r\nf,x,2,\r\n")
        << exact("line 6: lat \"x\" is not a number");
    QTest::newRow("csv value with line breaks, shown on one line")
        << "p.csv" << QByteArray("name,lat,lon,memo\na,\"4\r\n\r\n7\",19,\n")
        << exact("line 2: lat \"4 7\" is not a number");
    // The same cut after 40 characters as for GeoJSON texts, here for a field of more than 500.
    QTest::newRow("csv long value cut short")
        << "p.csv" << QByteArray("name,lat,lon,memo\na,1,2,\nb,1,") + QByteArray(500, '9') + "x,\n"
        << exact(QStringLiteral("line 3: lon \"9999999999999999999999999999999999999999\u2026\" "
                                "is not a number"));
    QTest::newRow("csv overflow") << "p.csv" << QByteArray("name,lat,lon,memo\na,-1e999,2,\n")
                                  << exact("line 2: lat \"-1e999\" lies beyond the number range");
    QTest::newRow("csv not UTF-8")
        << "p.csv" << QByteArray("name,lat,lon,memo\r\n\"a\r\n\xff\",1,2,\r\n")
        << exact("line 3: the text is not UTF-8");

    // A fault after the points the table takes still refuses the file, however far in.
    QByteArray manyLines = "Name;Lat;Long;Memo\r\n";
    QByteArray manyRows = "name,lat,lon,memo\r\n";
    QByteArray manyWaypoints;
    QByteArray manyFeatures;
    // The table holds 20 points, so nearly all of these are counted and not kept. The copies also
    // make the files long enough that the fault is far from the beginning.
    for (int i = 0; i < 5000; ++i) {
        manyLines += "p;1;2;\r\n";
        manyRows += "p,1,2,\r\n";
        manyWaypoints += good;
        manyFeatures += point + ",\n";
    }
    QTest::newRow("txt overflow after many points") << "p.txt" << manyLines + "b;1E400;2;\r\n"
                                                    << exact("line 5002: Floating point overflow");
    QTest::newRow("txt not UTF-8 after an earlier fault")
        << "p.txt" << QByteArray("Name;Lat;Long;Memo\r\nb;1E400;2;\r\n") + manyLines + "\xff\r\n"
        << exact("line 5004: the text is not UTF-8");
    QTest::newRow("csv fault after many points")
        << "p.csv" << manyRows + "x,north,2,\r\n"
        << exact("line 5002: lat \"north\" is not a number");
    QTest::newRow("gpx fault after many waypoints")
        << "p.gpx" << head + manyWaypoints + "<wpt lon=\"2\"/>\n</gpx>"
        << exact("line 5003: the waypoint has no lat attribute");
    QTest::newRow("gpx not UTF-8 far into the file")
        << "p.gpx"
        << head + manyWaypoints + "<wpt lat=\"1\" lon=\"2\"><name>\xff</name></wpt></gpx>"
        << fromQtAt("line 1");
    QTest::newRow("gpx nested deeper than any GPX")
        << "p.gpx"
        << head + good + "<extensions>\n" + QByteArray("<a>").repeated(300) +
               QByteArray("</a>").repeated(300) + "</extensions></gpx>"
        << exact("line 5: the elements nest deeper than 256");
    // There are 5000 copies and one more feature before the number 3, which makes it entry 5002 of
    // the list.
    QTest::newRow("geojson fault after many features")
        << "p.geojson" << collection(manyFeatures + point + ", 3")
        << exact("feature 5002: not a GeoJSON Feature");
}

// Nothing is added from a malformed file, and the one message names the file, the place
// and the fault.
void TestPointsFile::malformed()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    const QString path = pathFor(fileName);
    QVERIFY(writeFile(path, bytes));

    // Two points are there beforehand, so the last comparison would notice points lost or replaced
    // as well as points added.
    PointTable table;
    fillNumbered(table, 2);
    const QStringList before = tableRows(table);
    const QString message = openFailure(path, table);
    const QString prefix = QStringLiteral("Cannot read %1: ").arg(quoted(path));
    // If the file had opened, the message would be the text in parentheses from openFailure(), and
    // this check would fail and print it.
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    // The patterns are anchored at both ends, so the part after the prefix must match as a whole.
    // That is why the prefix is cut off first instead of being searched over.
    QVERIFY2(QRegularExpression(problem).match(message.mid(prefix.size())).hasMatch(),
             qPrintable(message));
    // A fault may quote text from the file that has line breaks in it, such as the CSV field
    // "4\r\n\r\n7", and the message must still be a single line.
    QVERIFY2(!message.contains(u'\n'), qPrintable(message));
    QCOMPARE(tableRows(table), before);
}

// These files fail before their content matters, and the message says "Cannot open" where
// malformed() expects "Cannot read".
void TestPointsFile::unreadableFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown extension")
        << "points.kml"
        << "the name must end in .txt, .gpx, .geojson, .json or .csv";
    QTest::newRow("missing") << "absent.gpx"
                             << "No such file or directory";
    // This text is not compared: the test puts the system's own words for opening a folder in its
    // place.
    QTest::newRow("a folder") << "folder.csv"
                              << "(folder)";
    QTest::newRow("too large") << "huge.txt"
                               << "the file is larger than 64 MiB";
    // Opening either to read in the usual way waits for a writer that never comes.
    QTest::newRow("a named pipe") << "pipe.gpx"
                                  << "it is not a regular file";
    QTest::newRow("a device") << "device.csv"
                              << "it is not a regular file";
}

void TestPointsFile::unreadableFile()
{
    QFETCH(QString, fileName);
    QFETCH(QString, problem);
    const QString path = pathFor(fileName);
    // The folder is opened once directly to learn what QFile says about it. The expected message
    // is taken from there, since the words depend on the platform.
    if (fileName == "folder.csv") {
        QVERIFY(QDir(m_dir->path()).mkdir(fileName));
        QFile folder(path);
        QVERIFY(!folder.open(QIODevice::ReadOnly));
        problem = folder.errorString();
    }
    // One byte beyond 64 * 1024 * 1024 = 67108864 is the smallest size over the limit. The file
    // starts as a valid points text, so its size alone is the reason to refuse it, and resize()
    // makes it large without the test writing that much.
    if (fileName == "huge.txt") {
        QVERIFY(writeFile(path, "Name;Lat;Long;Memo\r\na;1;2;"));
        QFile file(path);
        QVERIFY(file.resize(64 * 1024 * 1024 + 1));
    }
    // Declared outside the condition so that the pipe still exists when the file is opened further
    // down; inside it, the object would be gone at the end of the statement.
    std::optional<UnwrittenPipe> pipe;
    if (fileName == "pipe.gpx")
        QVERIFY(pipe.emplace(path).isValid());
    // The link gives the device a name with a known extension, so the refusal cannot come from the
    // name. Reading /dev/zero would never reach an end.
    if (fileName == "device.csv")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    PointTable table;
    fillNumbered(table, 1);
    QCOMPARE(openFailure(path, table),
             QStringLiteral("Cannot open %1: %2").arg(quoted(path), problem));
    QCOMPARE(tableRows(table), QStringList{"1|old1|1|-1|"});
}

// The two rows sit on either side of the limit, so a count that is off by one in either direction
// fails one of them.
void TestPointsFile::gpxNesting_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("problem");
    QTest::newRow("as deep as allowed") << 256 << QString();
    QTest::newRow("one deeper") << 257 << "line 3: the elements nest deeper than 256";
}

// The root is the first level; a waypoint after deep extensions still counts.
void TestPointsFile::gpxNesting()
{
    QFETCH(int, depth);
    QFETCH(QString, problem);
    const QString path = pathFor("deep.gpx");
    // The root takes the first level, so depth - 1 elements go inside it: 255 for the row that
    // must open and 256 for the one that must not. The waypoint comes after all of them are closed
    // and is read only if the level goes down again with each end tag.
    QVERIFY(writeFile(
        path, "<?xml version=\"1.0\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
                  QByteArray("<a>").repeated(depth - 1) + QByteArray("</a>").repeated(depth - 1) +
                  "<wpt lat=\"1\" lon=\"2\"/></gpx>\n"));
    PointTable table;
    // An empty problem marks the row that has to open; it ends here, and the rest of the test is
    // for the refused one.
    if (problem.isEmpty()) {
        QCOMPARE(openPointsFile(path, table).summary(), QStringLiteral("1 point added"));
        return;
    }
    QCOMPARE(openFailure(path, table),
             QStringLiteral("Cannot read %1: %2").arg(quoted(path), problem));
    QVERIFY(table.isEmpty());
}

// Apart from the last row, each document has one fault that a JSON parser must notice. The
// expected message is not a column, as the test gets it from jsonFault().
void TestPointsFile::jsonRefusedAsQtRefusesIt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Ends with a comma and a line break, so copies can be strung together; where the last one
    // must end the list, chopped(2) takes these two characters off.
    const QByteArray feature =
        "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
        "\"coordinates\": [19, 47]}, \"properties\": {\"name\": \"\\u00e9\"}},\n";
    // An opening and 2000 features with the list still open. What is added behind it decides
    // whether the document is whole or faulty, and a fault is then many lines in.
    const QByteArray many =
        "{\"type\": \"FeatureCollection\", \"features\": [\n" + feature.repeated(2000);
    const QByteArray end = feature.chopped(2) + "]}";
    QTest::newRow("comma before the end of a list") << QByteArray("{\"a\": [1, 2,]}");
    QTest::newRow("comma before the end of an object") << QByteArray("{\"a\": 1,}");
    QTest::newRow("no colon") << QByteArray("{\"a\" 1}");
    QTest::newRow("no value") << QByteArray("{\"a\": }");
    QTest::newRow("no comma in a list") << QByteArray("[1 2]");
    QTest::newRow("list open at the end") << QByteArray("[1, ");
    QTest::newRow("string open at the end") << QByteArray("[\"abc");
    QTest::newRow("backslash last") << QByteArray("[\"abc\\");
    QTest::newRow("escape cut short") << QByteArray("[\"\\u12\"]");
    QTest::newRow("escape not hexadecimal") << QByteArray("[\"\\u12x4\"]");
    QTest::newRow("not UTF-8") << QByteArray("[\"\xe2\x28\xa1\"]");
    QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]");
    QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]");
    QTest::newRow("number at the end") << QByteArray("[12");
    QTest::newRow("lone minus") << QByteArray("[-]");
    QTest::newRow("number beyond doubles") << QByteArray("[1e400]");
    QTest::newRow("literal cut short") << QByteArray("[nul");
    QTest::newRow("literal misspelt") << QByteArray("[fasle]");
    QTest::newRow("garbage after the document") << QByteArray("{}\n}");
    QTest::newRow("byte order mark alone") << QByteArray("\xef\xbb\xbf");
    // QJsonDocument reads up to 1024 levels, so 1025 brackets are the first depth it refuses,
    // although they are properly closed.
    QTest::newRow("nested deeper than Qt reads")
        << QByteArray("[").repeated(1025) + QByteArray("]").repeated(1025);
    // The 2001st feature is followed by a comma and the end of the list, the same fault as in the
    // first row but far into a long file.
    QTest::newRow("fault many reads into the file") << many + feature.chopped(2) + ",]}";
    QTest::newRow("whole, many reads long") << many + end;
}

// The reader streams the document, yet refuses exactly what QJsonDocument refuses, at the
// same place and in the same words.
void TestPointsFile::jsonRefusedAsQtRefusesIt()
{
    QFETCH(QByteArray, bytes);
    const QString message =
        outcome([&bytes] { return readPoints(PointsFileFormat::GeoJson, bytes); });
    const QString fault = jsonFault(bytes);
    // The row that is whole has 2001 features: 20 are kept and the other 1981 counted. The number
    // is written for that document, so another one without a fault would need its own expectation.
    if (fault == QStringLiteral("(no fault)"))
        QVERIFY2(message.startsWith(QStringLiteral("20 points, 1981 more")), qPrintable(message));
    else
        QCOMPARE(message, fault);
}

// The documents have line breaks of two bytes, characters of several bytes, escapes, doubled
// quotes and byte order marks, which a read can cut in two. Some end in a fault, since messages
// and positions must not depend on the pieces either.
void TestPointsFile::readsTheSameInAnyPieces_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    const auto text = int(PointsFileFormat::PointsText);
    const auto csv = int(PointsFileFormat::Csv);
    const auto json = int(PointsFileFormat::GeoJson);
    // The header ends with CR LF, the first point with a lone CR and the second with an LF before
    // an empty line. A CR at the end of one read leaves open whether an LF follows, and it must
    // not count as two breaks.
    QTest::newRow("points text, every line break")
        << text
        << QByteArray("\xef\xbb\xbfName;Lat;Long;Memo\r\na;1;2;m\\n\xc3\xa9\rb;3;4;\n\r\nc;5;6;\r");
    QTest::newRow("points text, not UTF-8 late")
        << text << QByteArray("Name;Lat;Long;Memo\r\na;1E400;2;\r\nb;1;2;\xe2\x82\r\n");
    QTest::newRow("CSV, quoted breaks")
        << csv << QByteArray("lon,lat,name,memo\r\n1,2,\"a\r\nb\",\"c\"\"\rd\"\n3,4,,\r\n");
    QTest::newRow("CSV, quote left open") << csv << QByteArray("lon,lat\r\n1,2\r\n\"3,4\r\n");
    QTest::newRow("CSV, semicolons and decimal commas")
        << csv << QByteArray("\r\nName;\"Lat\";Lon\r\n\"a;\r\nb\";47,5;-1,25\r\nc;1;2\r\n");
    // The name holds one character as an escaped surrogate pair and another as four bytes of
    // UTF-8, so a cut may fall inside an escape, between the halves of the pair or inside the
    // bytes.
    QTest::newRow("GeoJSON, escapes and characters")
        << json
        << QByteArray(
               "\xef\xbb\xbf{\"type\": \"FeatureCollection\", \"features\": [{\"type\": "
               "\"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": "
               "[-1.25e1, 4.75]}, \"properties\": {\"name\": \"\\ud83d\\ude00 \xf0\x9f\x97\xba\", "
               "\"memo\": null, \"description\": \"d\\\"\"}}]}");
    QTest::newRow("GeoJSON, a bare MultiPoint")
        << json
        << QByteArray("{\"coordinates\": [[1.5, -2.25], [3, 4, 5], [-1e-7, 9e1]], \"type\": "
                      "\"MultiPoint\"}");
    QTest::newRow("GeoJSON, fault at the end")
        << json << QByteArray("{\"type\": \"Feature\", \"x\": tru");
}

// However a device splits a document into reads, it reads the same as in one piece.
void TestPointsFile::readsTheSameInAnyPieces()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    // The same document in one piece is the reference, so no expected text is needed; whether the
    // reading itself is right is the concern of the other tests.
    const QString whole = outcome([&] { return readPoints(PointsFileFormat(format), bytes); });
    const QString pieces = outcome([&] {
        TricklingDevice device(bytes);
        // The rows are points text, CSV and GeoJSON. A GPX row would end up in the default branch
        // and be read as GeoJSON, so it would need a case of its own first.
        switch (PointsFileFormat(format)) {
        case PointsFileFormat::PointsText:
            return readPointsTextFile(device);
        case PointsFileFormat::Csv:
            return readCsv(device);
        default:
            return readGeoJson(device);
        }
    });
    QCOMPARE(pieces, whole);
}

// One shape for each format with many plain points. The nested GPX shape is not among them, as
// this test is about counting points.
void TestPointsFile::manyPointsCountedNotKept_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("GPX") << int(BigPointsShape::GpxWaypoints);
    QTest::newRow("points text") << int(BigPointsShape::PointsTextLines);
    QTest::newRow("CSV") << int(BigPointsShape::CsvRows);
    QTest::newRow("GeoJSON") << int(BigPointsShape::GeoJsonFeatures);
}

// A file of thousands of points fills the table and counts every other point as skipped.
void TestPointsFile::manyPointsCountedNotKept()
{
    QFETCH(int, shape);
    const auto big = BigPointsShape(shape);
    const QString path = pathFor("many" + bigPointsExtension(big));
    // The size is a rough target, so the number of points is taken from the writer. The check
    // below also catches its -1 for a file that could not be written.
    const qint64 points = writeBigPointsFile(path, big, 300 * 1024);
    QVERIFY(points > 1000);
    PointTable table;
    // Three points are in use, so 17 more fit and the rest of the file is skipped: with 5000
    // points in it, the summary would say 4983.
    fillNumbered(table, 3);
    QCOMPARE(openPointsFile(path, table).summary(),
             QStringLiteral("17 points added, %1 skipped: the table holds 20").arg(points - 17));
    QCOMPARE(tableRows(table).size(), PointTable::kSlots);
    // The last row is the 17th point of the file. The generated waypoints are named "w" and the
    // points of the other formats "p", all with an empty memo.
    QCOMPARE(
        tableRows(table).last(),
        QStringLiteral("20|%1|47.5|19.25|").arg(big == BigPointsShape::GpxWaypoints ? "w" : "p"));
}

// A track log from a GPS program: only the waypoints come in, each with its name, comment
// and description, and the summary says what was left out.
void TestPointsFile::gpxFromAnotherProgram()
{
    const QString path = pathFor("trip.gpx");
    // Waypoints count when they are direct children of the root and in GPX's own namespace. The
    // text has decoys for both rules: <gpxx:wpt> belongs to another namespace, and one <wpt> sits
    // inside <extensions>. Names also occur in the metadata, the route, the track and an
    // extension, and none of them may end up on a point.
    QVERIFY(writeFile(path, R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3"
     xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" creator="GPS Logger" version="1.1"
     xsi:schemaLocation="http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd">
  <metadata><name>Trip</name><time>2024-05-01T08:00:00Z</time></metadata>
  <wpt lat="47.4979" lon="19.0402">
    <ele>104.5</ele><time>2024-05-01T08:00:00Z</time>
    <name>Start &amp; finish</name>
    <cmt>gate code 1234</cmt>
    <desc><![CDATA[Parking <free>]]>
second line</desc>
    <sym>Flag, Blue</sym>
    <extensions><gpxx:WaypointExtension><gpxx:name>not this</gpxx:name></gpxx:WaypointExtension></extensions>
  </wpt>
  <rte><name>Route A</name>
    <rtept lat="47.5" lon="19.05"><name>route point</name></rtept>
  </rte>
  <trk><name>Morning</name>
    <trkseg>
      <trkpt lat="47.50" lon="19.05"><ele>110</ele><name>track point</name></trkpt>
      <trkpt lat="47.51" lon="19.06"/>
    </trkseg>
  </trk>
  <gpxx:wpt lat="1" lon="1"><name>extension element</name></gpxx:wpt>
  <wpt lon="-0.1276" lat="51.5072"/>
  <rte/>
  <extensions><wpt lat="2" lon="2"/></extensions>
</gpx>
)"));
    PointTable table;
    const PointsFileOpened opened = openPointsFile(path, table);
    // Routes are counted as elements, so the empty <rte/> makes the second one. The points inside
    // the route and the track are not counted, and neither are the two decoys.
    QCOMPARE(opened.summary(), QStringLiteral("2 points added; 1 track and 2 routes ignored"));
    // The comment comes first, then the description on a new line. The CDATA section keeps
    // "<free>" as plain text, and the line break in it becomes CR LF. The second waypoint has no
    // name and lists lon before lat, which makes no difference.
    QCOMPARE(tableRows(table),
             (QStringList{"1|Start & finish|47.4979|19.0402|gate code 1234\r\nParking "
                          "<free>\r\nsecond line",
                          "2||51.5072|-0.1276|"}));
}

void TestPointsFile::geoJsonFromAnotherProgram()
{
    const QString path = pathFor("layer.json");
    QVERIFY(writeFile(path, QStringLiteral(R"({
  "type": "FeatureCollection",
  "name": "layer",
  "crs": { "type": "name", "properties": { "name": "urn:ogc:def:crs:OGC:1.3:CRS84" } },
  "bbox": [-10, -10, 10, 10],
  "features": [
    { "type": "Feature", "id": 7, "properties": { "name": "Peak", "description": "Summit\nview", "ele": 2500 },
      "geometry": { "type": "Point", "coordinates": [ 7.6583, 45.9763, 4478.0 ] } },
    { "type": "Feature", "properties": { "name": "Path" },
      "geometry": { "type": "LineString", "coordinates": [ [1, 2], [3, 4] ] } },
    { "type": "Feature", "properties": { "name": 12, "memo": "memo wins", "description": "not this" },
      "geometry": { "type": "Point", "coordinates": [ -180, -90 ] } },
    { "type": "Feature", "properties": null, "geometry": null },
    { "type": "Feature", "properties": { "name": "Lake" },
      "geometry": { "type": "Polygon", "coordinates": [ [ [0, 0], [1, 0], [1, 1], [0, 0] ] ] } },
    { "type": "Feature", "geometry": { "type": "Point", "coordinates": [ 0.5, -0.25 ] } },
    { "type": "Feature", "properties": { "name": "empty" }, "geometry": { "type": "Point", "coordinates": [] } },
    { "type": "Feature", "properties": { "name": "\u6771\u4eac", "memo": null },
      "geometry": { "type": "Point", "coordinates": [ 139.6503, 35.6762 ] } }
  ]
})")
                                .toUtf8()));
    PointTable table;
    const PointsFileOpened opened = openPointsFile(path, table);
    // Eight features go in and four points come out. The two without geometry are the one with a
    // null geometry and the one named "empty", whose Point has an empty list of coordinates.
    QCOMPARE(opened.summary(),
             QStringLiteral("4 points added; 1 LineString feature, 1 Polygon feature and "
                            "2 features without geometry ignored"));
    // Positions are turned around, so [7.6583, 45.9763, 4478.0] becomes latitude 45.9763 and
    // longitude 7.6583 with the height dropped. The number 12 is taken as a name, and "memo" is
    // preferred to "description" when it holds a text.
    QCOMPARE(tableRows(table),
             (QStringList{"1|Peak|45.9763|7.6583|Summit\r\nview", "2|12|-90|-180|memo wins",
                          "3||-0.25|0.5|", QStringLiteral("4|\u6771\u4eac|35.6762|139.6503|")}));

    // A lone Feature is a file of one point.
    const QString single = pathFor("one.geojson");
    // The reader has to accept a Feature as the outermost object, without a collection around it.
    QVERIFY(writeFile(single,
                      R"({"type": "Feature", "geometry": {"type": "Point", "coordinates": [1, 2]},
                          "properties": {"name": "solo"}})"));
    PointTable one;
    QCOMPARE(openPointsFile(single, one).summary(), QStringLiteral("1 point added"));
    QCOMPARE(tableRows(one), QStringList{"1|solo|2|1|"});
}

void TestPointsFile::csvFromASpreadsheet()
{
    const QString path = pathFor("sheet.CSV");
    // A byte order mark, columns in another order and case, an extra column, quoted
    // fields with quotes, commas and line breaks, LF line ends and blank lines.
    QVERIFY(writeFile(path, "\xef\xbb\xbf"
                            " Lat ,LON,Name,ele,Memo\n"
                            "47.5,19.04,\"Buda, \"\"castle\"\"\",120,\"line 1\nline 2\"\n"
                            "\n"
                            "-33.86,151.21,Opera,,plain \"quotes\" stay\n"
                            "0, .5 ,,,\n"
                            "\n"));
    PointTable table;
    const PointsFileOpened opened = openPointsFile(path, table);
    // The column "ele" is named once for the file, not for each row. Of its three fields just one
    // has a value.
    QCOMPARE(opened.summary(), QStringLiteral("3 points added; the column \"ele\" ignored"));
    QCOMPARE(tableRows(table),
             (QStringList{"1|Buda, \"castle\"|47.5|19.04|line 1\r\nline 2",
                          "2|Opera|-33.86|151.21|plain \"quotes\" stay", "3||0|0.5|"}));

    // Only the coordinates are needed; unknown columns are named.
    const QString bare = pathFor("bare.csv");
    // Here x could serve as the longitude, but "lon" is present and wins, so x is reported as
    // ignored. The line break in the other name is shown as a blank.
    QVERIFY(writeFile(bare, "lon,lat,x,\"y\r\nz\"\r\n1,2,,\r\n"));
    PointTable two;
    QCOMPARE(openPointsFile(bare, two).summary(),
             QStringLiteral("1 point added; the columns \"x\", \"y z\" ignored"));
    QCOMPARE(tableRows(two), QStringList{"1||2|1|"});
}

// The expected text has the form built by outcome(): points kept, points beyond, the rows and the
// things ignored. A text ending in a semicolon and a blank means that nothing was ignored.
void TestPointsFile::shapesOfOtherPrograms_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("read");
    const auto csv = int(PointsFileFormat::Csv);
    const auto json = int(PointsFileFormat::GeoJson);
    const auto gpx = int(PointsFileFormat::Gpx);

    QTest::newRow("CSV of a GPS converter")
        << csv
        << QByteArray("No,Latitude,Longitude,Name,Description\r\n"
                      "1,47.500000,19.040000,\"Buda\",\"castle, hill\"\r\n")
        << "1 points, 0 more; Buda|47.5|19.04|castle, hill; the column \"No\"";
    // With neither lat nor lon in the header, X is the longitude and Y the latitude, as on a map
    // with north at the top.
    QTest::newRow("CSV of a GIS export")
        << csv << QByteArray("X,Y,name,desc\n19.04,47.5,Buda,hill\n")
        << "1 points, 0 more; Buda|47.5|19.04|hill; ";
    QTest::newRow("CSV with lng and title")
        << csv << QByteArray("title,lat,lng,notes\n\"a\",1,2,n\n") << "1 points, 0 more; a|1|2|n; ";
    QTest::newRow("CSV with long and comment")
        << csv << QByteArray("name,lat,long,comment\nb,-1,-2,c\n")
        << "1 points, 0 more; b|-1|-2|c; ";
    QTest::newRow("CSV names spaced, quoted, in any case")
        << csv << QByteArray("\" Latitude \",\" LONG \", Name ,DESCRIPTION\r\n47.5,19.04,a,d\r\n")
        << "1 points, 0 more; a|47.5|19.04|d; ";
    QTest::newRow("CSV by semicolons")
        << csv << QByteArray("name;lat;lon;memo\r\na;1;2;m\r\n") << "1 points, 0 more; a|1|2|m; ";
    // The header settles on the semicolon, so the commas in the numbers are decimal ones and the
    // comma in "a, b" is text.
    QTest::newRow("CSV by semicolons, decimal commas")
        << csv
        << QByteArray("\xef\xbb\xbfName;Breite;Lat;Lon;Memo\r\nBuda;x;47,5; -19,04 ;a, b\r\n")
        << "1 points, 0 more; Buda|47.5|-19.04|a, b; the column \"Breite\"";
    // The comma inside the quoted name must not count when the separator is chosen, although it
    // comes before the first semicolon. "Name, full" is not a known name, so the point stays
    // without one.
    QTest::newRow("CSV by semicolons, a comma in a quoted name")
        << csv << QByteArray("\"Name, full\";lat;lon\r\n\"a;b\";1;2\r\n")
        << "1 points, 0 more; |1|2|; the column \"Name, full\"";
    QTest::newRow("CSV by tabs")
        << csv
        << QByteArray("name\tlatitude\tlongitude\tdescription\nBuda\t47.5\t19.04\t\"a\tb\"\n")
        << "1 points, 0 more; Buda|47.5|19.04|a\tb; ";
    QTest::newRow("CSV by bars") << csv << QByteArray("lat|lon|name\n47.5|19.04|a,b\n")
                                 << "1 points, 0 more; a,b|47.5|19.04|; ";
    QTest::newRow("CSV with lat and lon beside x and y")
        << csv << QByteArray("x,y,lat,lon\n1,2,3,4\n")
        << "1 points, 0 more; |3|4|; the columns \"x\", \"y\"";
    // A name that occurs twice is a fault when its column is needed. Here lat and lon are taken,
    // so both columns called x are merely ignored.
    QTest::newRow("CSV with a name not read twice")
        << csv << QByteArray("lat,lon,x,x\n1,2,3,4\n")
        << "1 points, 0 more; |1|2|; the columns \"x\", \"x\"";
    // Both columns could be the memo; the one called memo is taken and the other is listed, so the
    // user learns that its content did not come in.
    QTest::newRow("CSV memo before description")
        << csv << QByteArray("name,lat,lon,memo,description\na,1,2,m,d\n")
        << "1 points, 0 more; a|1|2|m; the column \"description\"";

    // Wraps the given properties in a collection with one Point at latitude 47.5 and longitude
    // 19.04, so the rows differ in nothing but their properties.
    const auto features = [](const QByteArray& properties) {
        return "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", "
               "\"geometry\": {\"type\": \"Point\", \"coordinates\": [19.04, 47.5]}, "
               "\"properties\": " +
               properties + "}]}";
    };
    // Keys are matched without regard to case. Unlike an unused CSV column, the unused "ID" is not
    // reported.
    QTest::newRow("GeoJSON from a shapefile") << json << features("{\"NAME\": \"Buda\", \"ID\": 3}")
                                              << "1 points, 0 more; Buda|47.5|19.04|; ";
    QTest::newRow("GeoJSON of a feed")
        << json << features("{\"title\": \"Buda\", \"description\": \"castle\"}")
        << "1 points, 0 more; Buda|47.5|19.04|castle; ";
    QTest::newRow("GeoJSON from KML")
        << json << features("{\"Name\": \"Buda\", \"Description\": \"castle\"}")
        << "1 points, 0 more; Buda|47.5|19.04|castle; ";
    QTest::newRow("GeoJSON from GPX, description only")
        << json << features("{\"name\": \"Buda\", \"cmt\": null, \"desc\": \"castle\"}")
        << "1 points, 0 more; Buda|47.5|19.04|castle; ";
    // The comment goes first and the description follows after CR LF, as in the GPX reader. When
    // one of the two is null, the other stands alone, without an empty line.
    QTest::newRow("GeoJSON from GPX, comment and description")
        << json << features("{\"name\": \"Buda\", \"cmt\": \"gate\", \"desc\": \"castle\"}")
        << "1 points, 0 more; Buda|47.5|19.04|gate\r\ncastle; ";
    QTest::newRow("GeoJSON name before title")
        << json << features("{\"title\": \"t\", \"name\": \"n\"}")
        << "1 points, 0 more; n|47.5|19.04|; ";
    // A null is treated like a missing key, so the next candidate gets its turn instead of the
    // point being left without a name.
    QTest::newRow("GeoJSON null name, title taken")
        << json << features("{\"name\": null, \"title\": \"t\"}")
        << "1 points, 0 more; t|47.5|19.04|; ";
    QTest::newRow("GeoJSON description before desc")
        << json << features("{\"desc\": \"b\", \"description\": \"a\"}")
        << "1 points, 0 more; |47.5|19.04|a; ";
    QTest::newRow("GeoJSON bare Point")
        << json << QByteArray("{\"type\": \"Point\", \"coordinates\": [1, 2]}")
        << "1 points, 0 more; |2|1|; ";
    QTest::newRow("GeoJSON bare Point, type last, with height")
        << json << QByteArray("{\"coordinates\": [-180, 90, 300], \"type\": \"Point\"}")
        << "1 points, 0 more; |90|-180|; ";
    // An empty Point on its own is valid GeoJSON and not a fault: the file opens with no points
    // and says what it contained.
    QTest::newRow("GeoJSON bare empty Point")
        << json << QByteArray("{\"type\": \"Point\", \"coordinates\": []}")
        << "0 points, 0 more; ; 1 empty Point";
    QTest::newRow("GeoJSON bare MultiPoint")
        << json << QByteArray("{\"type\": \"MultiPoint\", \"coordinates\": [[1, 2], [3, 4, 5]]}")
        << "2 points, 0 more; |2|1| |4|3|; ";
    // The positions come before the type, and in front of them is another list of numbers, the
    // bbox, which must not be taken for coordinates.
    QTest::newRow("GeoJSON bare MultiPoint, type last")
        << json
        << QByteArray("{\"bbox\": [1, 2, 3, 4], \"coordinates\": [[1, 2], [3, 4]], \"type\": "
                      "\"MultiPoint\"}")
        << "2 points, 0 more; |2|1| |4|3|; ";
    // Position i has longitude i and latitude 0, so it is printed as "|0|i|" and the order of the
    // points can be read off. Of the 25 positions, 0 to 19 are kept and the last five are counted.
    QByteArray positions;
    for (int i = 0; i < 25; ++i)
        positions += QByteArray(i == 0 ? "" : ", ") + "[" + QByteArray::number(i) + ", 0]";
    QTest::newRow("GeoJSON bare MultiPoint beyond the table")
        << json << "{\"type\": \"MultiPoint\", \"coordinates\": [" + positions + "]}"
        << QStringLiteral(
               "20 points, 5 more; |0|0| |0|1| |0|2| |0|3| |0|4| |0|5| |0|6| |0|7| |0|8| "
               "|0|9| |0|10| |0|11| |0|12| |0|13| |0|14| |0|15| |0|16| |0|17| |0|18| "
               "|0|19|; ");
    QTest::newRow("GeoJSON bare empty MultiPoint")
        << json << QByteArray("{\"type\": \"MultiPoint\", \"coordinates\": []}")
        << "0 points, 0 more; ; ";
    QTest::newRow("GeoJSON bare LineString")
        << json << QByteArray("{\"type\": \"LineString\", \"coordinates\": [[1, 2], [3, 4]]}")
        << "0 points, 0 more; ; 1 LineString";
    // A MultiPoint is read when it is the whole document, but as the geometry of a feature it is
    // ignored and counted, as one feature whatever the number of its positions.
    QTest::newRow("GeoJSON MultiPoint feature still ignored")
        << json
        << QByteArray("{\"type\": \"Feature\", \"geometry\": {\"type\": \"MultiPoint\", "
                      "\"coordinates\": [[1, 2]]}}")
        << "0 points, 0 more; ; 1 MultiPoint feature";

    const auto waypoint = [](const QByteArray& version, const QByteArray& inside) {
        return "<?xml version=\"1.0\"?>\n<gpx version=\"" + version +
               "\" xmlns=\"http://www.topografix.com/GPX/1/" +
               QByteArray(version).replace('.', '/') +
               "\">\n<wpt lat=\"47.5\" lon=\"19.04\"><name>Buda</name>" + inside + "</wpt></gpx>\n";
    };
    QTest::newRow("GPX with a comment only")
        << gpx << waypoint("1.1", "<cmt>gate</cmt>") << "1 points, 0 more; Buda|47.5|19.04|gate; ";
    QTest::newRow("GPX 1.0 with a comment only")
        << gpx << waypoint("1.0", "<cmt>gate</cmt>") << "1 points, 0 more; Buda|47.5|19.04|gate; ";
    // Some programs write the same text into both elements; a comment equal to the description is
    // taken once, so the memo does not say it twice.
    QTest::newRow("GPX comment as the description")
        << gpx << waypoint("1.1", "<cmt>castle</cmt><desc>castle</desc>")
        << "1 points, 0 more; Buda|47.5|19.04|castle; ";
    QTest::newRow("GPX comment beside the description")
        << gpx << waypoint("1.1", "<cmt>gate\n1234</cmt><desc>castle</desc>")
        << "1 points, 0 more; Buda|47.5|19.04|gate\r\n1234\r\ncastle; ";
    QTest::newRow("GPX empty comment") << gpx << waypoint("1.1", "<cmt/><desc>castle</desc>")
                                       << "1 points, 0 more; Buda|47.5|19.04|castle; ";
}

// Files in the shapes other programs write read with the points they hold.
void TestPointsFile::shapesOfOtherPrograms()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, read);
    // The readers are called with the bytes directly, so neither a file nor a table is involved
    // and the text shows what was read before any slot is chosen.
    QCOMPARE(outcome([&] { return readPoints(PointsFileFormat(format), bytes); }), read);
}

// Lines Import would skip are skipped, and counted.
void TestPointsFile::pointsTextWithUnreadableLines()
{
    const QString path = pathFor("typed.txt");
    // The empty line is passed over without being counted. The two unreadable ones are "only a
    // name", which has no coordinates, and the line of b, because a comma is not a decimal sign in
    // this format. A lone dot is accepted as the number 0.
    QVERIFY(writeFile(path, "Name;Lat;Long;Memo\n"
                            "a;1;2;m\n"
                            "\n"
                            "only a name\n"
                            "b;1,5;2;\n"
                            "c;.;.;dot reads as 0\r\n"));
    PointTable table;
    QCOMPARE(openPointsFile(path, table).summary(),
             QStringLiteral("2 points added; 2 unreadable lines ignored"));
    QCOMPARE(tableRows(table), (QStringList{"1|a|1|2|m", "2|c|0|0|dot reads as 0"}));
}

// The name and memo vary as well as the coordinates, since the message must name the point on one
// line and say which of its fields is at fault.
void TestPointsFile::saveRefusesWhatTheFormatCannotHold_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("problem");
    // The largest double is about 1.7976931348623157E308. Printed with 15 digits it is rounded up
    // to 1.79769313486232E308, which no double can hold, so a file with that number could not be
    // opened again. That is why saving refuses it.
    const double largest = std::numeric_limits<double>::max();
    QTest::newRow("gpx latitude") << "p.gpx"
                                  << "far"
                                  << "" << 95.0 << 0.0
                                  << "as GPX: point 2 \"far\": latitude 95 lies outside -90 ... 90";
    QTest::newRow("gpx name on two lines")
        << "p.gpx"
        << "two\r\nlines"
        << "" << -90.5 << 0.0
        << "as GPX: point 2 \"two lines\": latitude -90.5 lies outside -90 ... 90";
    QTest::newRow("geojson longitude")
        << "p.geojson"
        << "far"
        << "" << 0.0 << -180.5
        << "as GeoJSON: point 2 \"far\": longitude -180.5 lies outside -180 ... 180";
    // XML 1.0 has no way to write most control characters, not even as a character reference, so
    // the text cannot be saved by escaping it.
    QTest::newRow("gpx control character")
        << "p.gpx"
        << "bell"
        << "ding\u0007" << 0.0 << 0.0
        << "as GPX: point 2 \"bell\": its memo holds the character U+0007, which GPX cannot carry";
    // A low surrogate without its partner is not a character and has no UTF-8 form. It is built
    // from a QChar, as it cannot be written in a string literal.
    QTest::newRow("gpx half a surrogate pair")
        << "p.gpx"
        << "half" << QString(QChar(0xdc00)) << 0.0 << 0.0
        << "as GPX: point 2 \"half\": its memo holds the character U+DC00, which GPX cannot carry";
    QTest::newRow("txt largest float")
        << "p.txt"
        << "big"
        << "" << largest << 0.0
        << "as Points text: point 2 \"big\": its latitude 1.79769313486232E308 lies beyond "
           "the number range";
    QTest::newRow("csv largest negative float")
        << "p.csv"
        << "big"
        << "" << 0.0 << -largest
        << "as CSV: point 2 \"big\": its longitude -1.79769313486232E308 lies beyond the "
           "number range";
}

// The file already there stays as it was, and the table still has unsaved changes.
void TestPointsFile::saveRefusesWhatTheFormatCannotHold()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QFETCH(QString, memo);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, problem);
    const QString path = pathFor(fileName);
    // The content is no points file at all, so the later comparison cannot succeed by accident
    // with something that a save has written.
    QVERIFY(writeFile(path, "earlier content"));
    PointTable table;
    // A point that can be saved goes in first, so the refused one is number 2 in the messages. A
    // writer that wrote points as it checked them would already have put this one into the file.
    table.addNamedPoint(1, 1);
    table.addPoint(name, memo, lat, lon);
    QCOMPARE(saveFailure(path, table),
             QStringLiteral("Cannot save %1 %2").arg(quoted(path), problem));
    // The fault must be found before the old file is touched: had the save emptied the file first,
    // the refusal would have cost the user the earlier content.
    QCOMPARE(fileBytes(path), QByteArray("earlier content"));
}

void TestPointsFile::saveFailureNamesTheFile()
{
    PointTable table;
    table.addNamedPoint(1, 1);
    // The folder does not exist, so the failure comes from the system and not from the points. The
    // same prefix with the path is expected as for other refusals.
    const QString inMissingFolder = pathFor("missing/points.gpx");
    const QString message = saveFailure(inMissingFolder, table);
    QVERIFY2(message.startsWith(QStringLiteral("Cannot save %1: ").arg(quoted(inMissingFolder))),
             qPrintable(message));
    // The system's words are not compared, but there have to be some: a message longer than its
    // prefix shows that a reason was given.
    QVERIFY(message.size() >
            QStringLiteral("Cannot save %1: ").arg(quoted(inMissingFolder)).size());

    const QString unknown = pathFor("points.kml");
    // The extension is refused in the same words as when opening. That no file appears shows the
    // name is checked before anything is created.
    QCOMPARE(
        saveFailure(unknown, table),
        QStringLiteral("Cannot save %1: the name must end in .txt, .gpx, .geojson, .json or .csv")
            .arg(quoted(unknown)));
    QVERIFY(!QFile::exists(unknown));
}

// This main function creates no application object, so the tests here must do without an event
// loop and widgets. The moc file is included after it because the class with Q_OBJECT is defined
// in a source file, not in a header.
QTEST_APPLESS_MAIN(TestPointsFile)
#include "test_points_file.moc"
