#include "mapserver_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A refusal needs no data read: it comes at once, not after a start-up's worth.
constexpr int kRefusalTimeoutMs = 10000;
// A stop signal never waits for the start to finish.
constexpr qint64 kSignalWithinMs = 1000;
constexpr qint64 kSigTermMask = qint64{1} << (15 - 1);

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
    void missingPreparedMapIsNamed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0", "--data", dir.path()});
        QVERIFY(p.waitForFinished(kRefusalTimeoutMs));
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains("missing prepared map " + dir.filePath("world.mapdata")) &&
                     error.contains("scripts/fetch-map-data.sh") && error.contains("mapdata-prepare"),
                 qPrintable(error));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    // Something other than a file in the prepared map's place is named, never waited on.
    void preparedMapThatIsNoFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("named pipe") << "pipe";
    }

    void preparedMapThatIsNoFileIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString map = dir.filePath("world.mapdata");
        if (kind == "directory")
            QVERIFY(QDir().mkdir(map));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(map).constData(), 0600), 0);

        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0", "--data", dir.path()});
        QVERIFY(p.waitForFinished(kRefusalTimeoutMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.endsWith("mapserver: cannot use prepared map " + map +
                                ": it is not a regular file; run scripts/fetch-map-data.sh and "
                                "build again (the build's mapdata-prepare step writes it)\n"),
                 qPrintable(error));
    }

    // A prepared map cut short (as by a full disk) is refused, not drawn from.
    void damagedPreparedMapIsRefused()
    {
        if (!mapDataInstalled())
            QSKIP("the prepared map is not built: run scripts/fetch-map-data.sh and build again");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile whole(MAPSERVER_DATA_DIR "/world.mapdata");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(dir.filePath("world.mapdata"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QVERIFY(cut.write(whole.read(whole.size() / 2)) > 0);
        cut.close();

        QProcess p;
        p.start(MAPSERVER_BIN, {"--port", "0", "--data", dir.path()});
        QVERIFY(p.waitForFinished(kRefusalTimeoutMs));
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(cut.fileName() + " is damaged or not a prepared map") &&
                     error.contains("scripts/fetch-map-data.sh"),
                 qPrintable(error));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    // Mapping the prepared map takes milliseconds, so the signal may come while loading or
    // once listening: either way the service ends at once and says how.
    void stopSignalDuringTheStartEndsIt()
    {
        if (!mapDataInstalled())
            QSKIP("the prepared map is not built: run scripts/fetch-map-data.sh and build again");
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
        const QByteArray output = p.readAllStandardOutput();
        const QString error = QString::fromUtf8(p.readAllStandardError());
        if (output.isEmpty())
            QVERIFY2(error.endsWith("mapserver: Terminated while loading the map data\n"),
                     qPrintable(error));
        else
            QVERIFY2(output.startsWith("listening on ") &&
                         error.endsWith("mapserver: Terminated: finishing the answers in progress\n"),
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
