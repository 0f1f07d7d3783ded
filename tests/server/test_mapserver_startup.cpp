#include "mapserver_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A refusal needs no data read: it comes at once, not after a start-up's worth.
constexpr int kRefusalTimeoutMs = 10000;
// Loading the pinned data takes seconds; a stop signal must not wait for it.
constexpr qint64 kSignalWithinMs = 1000;
constexpr qint64 kSizeLimit = qint64{256} << 20;
constexpr qint64 kSigTermMask = qint64{1} << (15 - 1);
// A topology without land or countries: it loads at once, so a refusal of the
// places file is not kept waiting behind the world's preparation.
const QByteArray kEmptyTopology =
    R"({"type": "Topology", "arcs": [], "objects": {"land": {"type": "GeometryCollection", )"
    R"("geometries": []}, "countries": {"type": "GeometryCollection", "geometries": []}}})";

QByteArray installedPlaces()
{
    QFile file(MAPSERVER_DATA_DIR "/cities1000.txt");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The signals blocked by a process, from /proc; 0 when unknown.
qint64 blockedSignals(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:"))
            return line.mid(7).trimmed().toLongLong(nullptr, 16);
    return 0;
}

} // namespace

class MapServerStartupTest : public QObject {
    Q_OBJECT

private slots:
    void missingDataIsNamed_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("missing");
        QTest::newRow("nothing installed") << QStringList{} << "countries-10m.json";
        QTest::newRow("places missing") << QStringList{"countries-10m.json"} << "cities1000.txt";
        QTest::newRow("water missing") << QStringList{"countries-10m.json", "cities1000.txt"}
                                       << "water-50m.json";
    }

    void missingDataIsNamed()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, missing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& name : present)
            QVERIFY(QFile::copy(MAPSERVER_DATA_DIR "/" + name, dir.filePath(name)) || !mapDataInstalled());
        if (!present.isEmpty() && !mapDataInstalled())
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");

        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0", "--data", dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(dir.filePath(missing)) && error.contains("scripts/fetch-map-data.sh"), qPrintable(error));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    void brokenDataIsNamed()
    {
        QTemporaryDir dir;
        QFile broken(dir.filePath("countries-10m.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{\"type\": \"Topology\", \"arcs\": [[[0, 0], ");
        broken.close();
        QFile places(dir.filePath("cities1000.txt"));
        QVERIFY(places.open(QIODevice::WriteOnly));
        places.close();

        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0", "--data", dir.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(broken.fileName()) && error.contains("JSON"), qPrintable(error));
    }

    // Something other than a file in a data file's place is named, never waited on.
    void dataThatIsNoFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("named pipe") << "pipe";
    }

    void dataThatIsNoFileIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString countries = dir.filePath("countries-10m.json");
        if (kind == "directory")
            QVERIFY(QDir().mkdir(countries));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(countries).constData(), 0600), 0);
        QFile places(dir.filePath("cities1000.txt"));
        QVERIFY(places.open(QIODevice::WriteOnly));
        places.close();

        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0", "--data", dir.path()});
        QVERIFY(p.waitForFinished(kRefusalTimeoutMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.endsWith("\nmapserver: map data file " + countries +
                                " is not a regular file: run scripts/fetch-map-data.sh\n"),
                 qPrintable(error));
    }

    // A places file that is not the whole pinned one is refused with the reason,
    // never served with fewer or no places; one too large is not even read.
    void damagedPlacesAreRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut within a row") << "cut within a row"
                                          << "the last row is cut short";
        QTest::newRow("cut between rows")
            << "cut between rows"
            << "it has 5000 rows, fewer than the 100000 of a whole file";
        QTest::newRow("random bytes") << "random bytes"
                                      << " rows are no GeoNames rows";
        QTest::newRow("beyond the size limit")
            << "sparse"
            << "is 268435457 bytes, more than the 256 MiB a map data file may be";
    }

    void damagedPlacesAreRefused()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QByteArray whole = installedPlaces();
        if (whole.isEmpty() && damage.startsWith("cut"))
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile countries(dir.filePath("countries-10m.json"));
        QVERIFY(countries.open(QIODevice::WriteOnly));
        countries.write(kEmptyTopology);
        countries.close();
        QFile places(dir.filePath("cities1000.txt"));
        QVERIFY(places.open(QIODevice::WriteOnly));
        if (damage == "cut within a row") {
            places.write(whole.left(whole.size() / 2));
        } else if (damage == "cut between rows") {
            qsizetype end = 0;
            for (int row = 0; row < 5000; ++row)
                end = whole.indexOf('\n', end) + 1;
            places.write(whole.left(end));
        } else if (damage == "random bytes") {
            QByteArray noise(1 << 20, '\0');
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()),
                                                  noise.size() / 4);
            places.write(noise + "\n");
        } else {
            QVERIFY(places.resize(kSizeLimit + 1));
        }
        places.close();

        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0", "--data", dir.path()});
        QVERIFY(p.waitForFinished(kRefusalTimeoutMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(places.fileName()) && error.contains(reason) &&
                     error.contains("scripts/fetch-map-data.sh"),
                 qPrintable(error));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    void stopSignalEndsLoading()
    {
        if (!mapDataInstalled())
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");
        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0"});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY((blockedSignals(p.processId()) & kSigTermMask) != 0);
        QElapsedTimer stopping;
        stopping.start();
        p.terminate();
        QVERIFY(p.waitForFinished(kRefusalTimeoutMs));
        QVERIFY2(stopping.elapsed() < kSignalWithinMs,
                 qPrintable(QString("ended %1 ms after the signal").arg(stopping.elapsed())));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.endsWith("mapserver: Terminated while loading the map data\n"),
                 qPrintable(error));
    }

    void badOptionsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--verbose"} << "unknown option --verbose";
        QTest::newRow("port out of range") << QStringList{"--port", "70000"}
                                           << "--port needs a number from 0 to 65535, not 70000";
        QTest::newRow("port not a number") << QStringList{"--port", "http"}
                                           << "--port needs a number from 0 to 65535, not http";
        QTest::newRow("value missing") << QStringList{"--data"} << "option --data needs a value";
        QTest::newRow("head timeout of nothing")
            << QStringList{"--head-timeout", "0"}
            << "--head-timeout needs seconds from 0.1 to 3600, not 0";
    }

    void badOptionsAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        p.start(MAPSERVER_BIN, args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.startsWith("mapserver: " + message), qPrintable(error));
    }

    void listensOnLoopbackAndSaysWhere()
    {
        if (!mapDataInstalled())
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");
        MapServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        QCOMPARE(server.output(), QByteArray("listening on 127.0.0.1:") + QByteArray::number(server.port()) + "\n");
        QCOMPARE(httpGet(server.port(), "/").status, 200);
    }
};

QTEST_GUILESS_MAIN(MapServerStartupTest)
#include "test_mapserver_startup.moc"
