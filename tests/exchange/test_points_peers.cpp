// The client's points files read by other programs: gpsbabel and GDAL's ogr2ogr turn each
// format into GeoJSON, which QJsonDocument reads here, and xmllint checks every GPX against
// the GPX 1.1 schema. A program that is missing skips its cases, naming it.

#include "number_text.h"
#include "peer_programs.h"
#include "point_table.h"
#include "points_file.h"
#include "test_files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {


struct AwkwardPoint {
    QString name;
    QString memo;
    double lat;
    double lon;
};

// Texts and coordinates where a writer and a reader are most likely to part ways.
const QList<AwkwardPoint> kAwkwardPoints{
    {QStringLiteral("Caf\u00e9 \u6771\u4eac \u03a9 \U0001F5FA"),
     QStringLiteral("\u00fc\u00df \u05e9\u05dc\u05d5\u05dd"), 47.4979, 19.0402},
    {QStringLiteral("a; b, c"), QStringLiteral("\"quoted\" <tag> & &amp; ; ,"), -33.8688, 151.2093},
    {QStringLiteral("<x> & \"y\""), QStringLiteral("first line\r\nsecond; line\r\n\r\nfourth"), 1.5,
     -2.25},
    {QStringLiteral("north-east"), QStringLiteral("pole"), 90, 180},
    {QStringLiteral("south-west"), QStringLiteral("pole"), -90, -180},
    {QStringLiteral("tiny"), QStringLiteral("1E-7"), 1E-7, -1E-7},
    {QStringLiteral("fifteen digits"), QStringLiteral("d"), 47.1234567890123, -122.123456789012},
    {QStringLiteral("no memo"), QString(), -0.5, 0.25},
};

// What a peer does of its own with what it reads, each named after the program's habit.
enum PeerHabit {
    // gpsbabel's unicsv reads a record as one line: a quoted line break ends the file.
    RecordIsOneLine = 1,
    // gpsbabel gives a waypoint without a description its name as the description.
    NameAsMissingDescription = 2,
};

bool hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// XML parsers and GDAL's CSV reader give any line break as LF; the table keeps CR LF.
QString withLfBreaks(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

QString exactNumber(double x)
{
    return QString::number(x, 'g', 17);
}

QString row(const QString& name, double lat, double lon, const QString& memo)
{
    return QStringList{name, exactNumber(lat), exactNumber(lon), memo}.join(u'|');
}

// The points as the file holds them: coordinates to the 15 digits written, GPX's meridian
// 180 as -180, and what the peer makes of them by habit.
QStringList expectedRows(const QList<AwkwardPoint>& points, const QString& extension, int habits)
{
    QStringList rows;
    for (const AwkwardPoint& p : points) {
        const double lat = parseDecimal(formatDecimal(p.lat), p.lat);
        double lon = parseDecimal(formatDecimal(p.lon), p.lon);
        if (extension == "gpx" && formatDecimal(lon) == "180")
            lon = -180;
        const QString memo =
            p.memo.isEmpty() && (habits & NameAsMissingDescription) ? p.name : p.memo;
        rows << row(p.name, lat, lon, withLfBreaks(memo));
    }
    return rows;
}

// The points of a GeoJSON document a peer wrote, the memo under memoKey.
QStringList peerRows(const QByteArray& json, const QString& memoKey)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return {QStringLiteral("(not JSON: %1)").arg(error.errorString())};
    QStringList rows;
    for (const QJsonValue& feature : document.object().value("features").toArray()) {
        const QJsonObject properties = feature["properties"].toObject();
        const QJsonArray coordinates = feature["geometry"]["coordinates"].toArray();
        rows << row(properties["name"].toString(), coordinates.at(1).toDouble(),
                    coordinates.at(0).toDouble(), withLfBreaks(properties[memoKey].toString()));
    }
    return rows;
}


} // namespace

class TestPointsPeers : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readBackByPeers_data();
    void readBackByPeers();
    void gpxValidates();

private:
    // Saves the points as the client does, into a file of the given extension.
    QString saved(const QList<AwkwardPoint>& points, const QString& extension);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPointsPeers::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestPointsPeers::saved(const QList<AwkwardPoint>& points, const QString& extension)
{
    PointTable table;
    for (const AwkwardPoint& p : points)
        if (!table.addPoint(p.name, p.memo, p.lat, p.lon))
            return QString();
    const QString path = m_dir->filePath("points." + extension);
    savePointsFile(path, table);
    return path;
}

void TestPointsPeers::readBackByPeers_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("memoKey");
    QTest::addColumn<int>("habits");

    // IN and OUT stand for the client's file and the GeoJSON the peer writes.
    // gpsbabel carries out its options in order: read, then write.
    const auto gpsbabel = [](const QString& format) {
        return QStringList{"-i", format, "-f", "IN", "-o", "geojson", "-F", "OUT"};
    };
    // GDAL writes 15 decimals by default, which cuts tiny values short.
    const QStringList ogr2ogr{"-f", "GeoJSON", "-lco", "SIGNIFICANT_FIGURES=17", "OUT", "IN"};
    struct Peer {
        const char* tag;
        QString extension;
        QString program;
        QString package;
        QStringList arguments;
        QString memoKey;
        int habits;
    };
    const QList<Peer> peers{
        {"GPX through gpsbabel", "gpx", "gpsbabel", "gpsbabel", gpsbabel("gpx"), "description",
         NameAsMissingDescription},
        {"GeoJSON through gpsbabel", "geojson", "gpsbabel", "gpsbabel", gpsbabel("geojson"),
         "description", NameAsMissingDescription},
        {"CSV through gpsbabel", "csv", "gpsbabel", "gpsbabel", gpsbabel("unicsv"), "description",
         RecordIsOneLine | NameAsMissingDescription},
        {"GPX through ogr2ogr", "gpx", "ogr2ogr", "gdal-bin", ogr2ogr + QStringList{"waypoints"},
         "desc", 0},
        {"GeoJSON through ogr2ogr", "geojson", "ogr2ogr", "gdal-bin", ogr2ogr, "description", 0},
        {"CSV through ogr2ogr", "csv", "ogr2ogr", "gdal-bin",
         ogr2ogr + QStringList{"-oo", "X_POSSIBLE_NAMES=lon", "-oo", "Y_POSSIBLE_NAMES=lat", "-oo",
                               "KEEP_GEOM_COLUMNS=NO"},
         "description", 0},
    };
    for (const Peer& peer : peers)
        QTest::newRow(peer.tag) << peer.extension << peer.program << peer.package << peer.arguments
                                << peer.memoKey << peer.habits;
}

// The points come back from the peer as the client wrote them, but for the peer's own
// habits named in the table.
void TestPointsPeers::readBackByPeers()
{
    QFETCH(QString, extension);
    QFETCH(QString, program);
    QFETCH(QString, package);
    QFETCH(QStringList, arguments);
    QFETCH(QString, memoKey);
    QFETCH(int, habits);
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is missing: scripts/install-deps.sh --test installs %2")
                             .arg(program, package)));

    QList<AwkwardPoint> points;
    for (const AwkwardPoint& p : kAwkwardPoints)
        if (!(habits & RecordIsOneLine) || (!hasLineBreak(p.name) && !hasLineBreak(p.memo)))
            points << p;
    const QString path = saved(points, extension);
    QVERIFY(!path.isEmpty());
    const QString out = m_dir->filePath("peer.geojson");
    arguments.replaceInStrings(QRegularExpression("^IN$"), path);
    arguments.replaceInStrings(QRegularExpression("^OUT$"), out);
    const QString failure = runPeer(found, arguments);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(peerRows(fileBytes(out), memoKey), expectedRows(points, extension, habits));
}

void TestPointsPeers::gpxValidates()
{
    if (const QString why = whyNoSchemaCheck(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString path = saved(kAwkwardPoints, "gpx");
    QVERIFY(!path.isEmpty());
    const QString failure = schemaComplaint(path);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_APPLESS_MAIN(TestPointsPeers)
#include "test_points_peers.moc"
