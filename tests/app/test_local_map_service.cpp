#include "errors.h"
#include "local_map_service.h"
#include "main_window.h"
#include "stalled_reader.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A debug build loading the map data on a busy machine takes a while.
constexpr int kServiceStartMs = 120000;

bool mapDataInstalled()
{
    return QFile::exists(MAP_DATA_DIR "/world.mapdata");
}

// A stand-in for the service: a shell script in `dir`.
QString scriptFile(const QTemporaryDir& dir, const QString& body)
{
    const QString path = dir.filePath(QStringLiteral("service.sh"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Whether a process with this id still exists (a zombie counts as gone).
bool processExists(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    const qsizetype state = fields.lastIndexOf(')') + 2;
    return state < fields.size() && fields[state] != 'Z';
}

QString failure(const LocalMapService& service)
{
    try {
        service.base();
    } catch (const Error& failure) {
        return QString::fromUtf8(failure.what());
    }
    return {};
}

// The whole answer to GET / from the service.
QByteArray getStartPage(const ServiceBase& base)
{
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(base.host), static_cast<quint16>(base.port));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write("GET / HTTP/1.1\r\nHost: " + QByteArray::fromStdString(base.hostHeader()) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(10000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// The status line of the answer to GET `target`, the event loop running meanwhile.
QByteArray statusLine(const ServiceBase& base, const QByteArray& target)
{
    QTcpSocket socket;
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QString::fromStdString(base.host), static_cast<quint16>(base.port));
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " +
                 QByteArray::fromStdString(base.hostHeader()) + "\r\nConnection: close\r\n\r\n");
    if (!closed.wait(10000))
        return {};
    const QByteArray answer = socket.readAll();
    return answer.left(answer.indexOf('\r'));
}

} // namespace

class LocalMapServiceTest : public QObject {
    Q_OBJECT

private slots:
    void theServiceListensOnLoopbackAndStopsWithItsOwner()
    {
        if (!mapDataInstalled())
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");
        auto service = std::make_unique<LocalMapService>(MAPSERVER_BIN, MAP_DATA_DIR);
        QSignalSpy ready(service.get(), &LocalMapService::ready);
        QSignalSpy failed(service.get(), &LocalMapService::failed);
        service->start();
        QCOMPARE(failure(*service), QStringLiteral("The map service is still starting"));
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kServiceStartMs);

        const ServiceBase base = service->base();
        QCOMPARE(base.host, std::string("127.0.0.1"));
        QVERIFY(base.port > 0);
        QCOMPARE(base.text, "http://127.0.0.1:" + std::to_string(base.port));
        const QByteArray page = getStartPage(base);
        QVERIFY2(page.startsWith("HTTP/1.1 200") && page.contains("window.location.href"),
                 page.constData());

        const qint64 pid = service->processId();
        QVERIFY(processExists(pid));
        service.reset();
        QVERIFY(!processExists(pid));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(ready.count(), 1);
    }

    // The service's log goes to the client's standard error; when nobody reads that, neither
    // the client's event loop nor the service, its own pipe full, may come to a stop.
    void aLogNobodyReadsHoldsUpNeitherClientNorService()
    {
        if (!mapDataInstalled())
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");
        StalledReader standardError(StalledReader::Kind::Pipe);
        QVERIFY2(standardError.error().isEmpty(), qPrintable(standardError.error()));
        standardError.replaceStandardError();
        LocalMapService service(MAPSERVER_BIN, MAP_DATA_DIR);
        QSignalSpy ready(&service, &LocalMapService::ready);
        service.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kServiceStartMs);
        ServiceBase base;
        QVERIFY_THROWS_NO_EXCEPTION(base = service.base());

        // The service logs each address whole: these make many times what the pipes hold.
        const QByteArray target = "/" + QByteArray(16 * 1024, 'x');
        for (int request = 0; request < 32; ++request)
            QCOMPARE(statusLine(base, target), QByteArray("HTTP/1.1 404 Not Found"));
        QVERIFY2(!standardError.rescued(), "the client waited for its standard error");
    }

    void aServiceThatCannotStartSaysWhy_data()
    {
        // The script stands in for the service; "" runs the real one, "-" nothing at all.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("program missing") << "-"
                                         << "The map service could not be started: cannot run ";
        QTest::newRow("map data missing")
            << ""
            << "The map service could not be started: missing prepared map ";
        QTest::newRow("its own complaint")
            << "echo 'QStandardPaths: a warning' >&2; echo 'mapserver: cannot listen' >&2; "
               "echo 'later noise' >&2; exit 1"
            << "The map service could not be started: cannot listen";
        QTest::newRow("silent exit")
            << "exit 3"
            << "The map service could not be started: it exited with status 3";
        QTest::newRow("killed") << "kill -KILL $$"
                                << "The map service could not be started: it ended abnormally";
        QTest::newRow("not its address")
            << "echo 'hello'; exec sleep 30"
            << "The map service could not be started: it printed \"hello\" in place of its "
               "address";
        QTest::newRow("another host")
            << "echo 'listening on 0.0.0.0:8080'; exec sleep 30"
            << "The map service could not be started: it printed \"listening on 0.0.0.0:8080\" "
               "in place of its address";
        QTest::newRow("port out of range")
            << "echo 'listening on 127.0.0.1:65536'; exec sleep 30"
            << "The map service could not be started: it printed \"listening on "
               "127.0.0.1:65536\" in place of its address";
        QTest::newRow("port zero")
            << "echo 'listening on 127.0.0.1:0'; exec sleep 30"
            << "The map service could not be started: it printed \"listening on 127.0.0.1:0\" "
               "in place of its address";
        QTest::newRow("endless line") << "head -c 5000 /dev/zero | tr '\\0' x; exec sleep 30"
                                      << "The map service could not be started: it printed \"xxxx";
        // What a message quotes of the service's words is one short line, however long or
        // garbled they are.
        QTest::newRow("garbled line")
            << "printf '\\033[2J\\377'; head -c 900 /dev/zero | tr '\\0' x; echo; exec sleep 30"
            << "The map service could not be started: it printed \"\\x1B[2J\\xFF" +
                   QString(189, 'x') + "...\" in place of its address";
        QTest::newRow("endless complaint")
            << "printf 'mapserver: ' >&2; head -c 3000 /dev/zero | tr '\\0' y >&2; echo >&2; exit 1"
            << "The map service could not be started: " + QString(200, 'y') + "...";
        QTest::newRow("no address in time")
            << "exec sleep 30"
            << "The map service could not be started: it did not report its address within "
               "0.5 seconds";
    }

    void aServiceThatCannotStartSaysWhy()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = script.isEmpty() ? QStringLiteral(MAPSERVER_BIN)
                                : script == "-"  ? dir.filePath(QStringLiteral("no-such-service"))
                                                 : scriptFile(dir, script);

        LocalMapService service(program, dir.path(), 500ms);
        QSignalSpy ready(&service, &LocalMapService::ready);
        QSignalSpy failed(&service, &LocalMapService::failed);
        service.start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kServiceStartMs);
        const QString reported = failed.at(0).at(0).toString();
        QVERIFY2(reported.startsWith(message), qPrintable(reported));
        QCOMPARE(failure(service), reported);
        QVERIFY(service.settled());
        QCOMPARE(service.processId(), 0);
        // Nothing more arrives once it has settled.
        QTest::qWait(100);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(ready.count(), 0);
    }

    void theAddressMayArriveInPieces()
    {
        QTemporaryDir dir;
        LocalMapService service(
            scriptFile(dir, "printf 'listening on 127.0'; sleep 0.2; printf '.0.1:4'; sleep 0.2; "
                            "echo 1327; exec sleep 30"),
            dir.path());
        QSignalSpy ready(&service, &LocalMapService::ready);
        service.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kServiceStartMs);
        QCOMPARE(service.base().text, std::string("http://127.0.0.1:41327"));
    }

    void aServiceThatStopsLaterSaysSoOnTheNextUse()
    {
        QTemporaryDir dir;
        LocalMapService service(
            scriptFile(dir, "echo 'listening on 127.0.0.1:41327'; sleep 0.2; "
                            "echo 'mapserver: the server stopped with an error' >&2; exit 1"),
            dir.path());
        QSignalSpy ready(&service, &LocalMapService::ready);
        QSignalSpy failed(&service, &LocalMapService::failed);
        service.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kServiceStartMs);
        QTRY_COMPARE(failure(service),
                     QStringLiteral("The map service stopped: the server stopped with an error"));
        QCOMPARE(failed.count(), 0);
    }

    void aServiceThatIgnoresTerminationIsKilled()
    {
        QTemporaryDir dir;
        // An ignored signal stays ignored across exec.
        auto service = std::make_unique<LocalMapService>(
            scriptFile(dir, "trap '' TERM; echo 'listening on 127.0.0.1:41327'; exec sleep 300"),
            dir.path());
        QSignalSpy ready(service.get(), &LocalMapService::ready);
        service->start();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kServiceStartMs);
        const qint64 pid = service->processId();
        QVERIFY(processExists(pid));
        service.reset();
        QVERIFY(!processExists(pid));
    }

    void waitersRunOnceSettledUnlessTheirContextIsGone()
    {
        QTemporaryDir dir;
        LocalMapService service(
            scriptFile(dir, "sleep 0.2; echo 'listening on 127.0.0.1:41327'; exec sleep 30"),
            dir.path());
        int kept = 0;
        int dropped = 0;
        QObject keeper;
        auto leaver = std::make_unique<QObject>();
        service.whenSettled(&keeper, [&] { ++kept; });
        service.whenSettled(leaver.get(), [&] { ++dropped; });
        service.start();
        leaver.reset();
        QTRY_VERIFY_WITH_TIMEOUT(service.settled(), kServiceStartMs);
        QTRY_COMPARE(kept, 1);
        // Once settled, a waiter runs at once.
        service.whenSettled(&keeper, [&] { ++kept; });
        QCOMPARE(kept, 2);
        QTest::qWait(50);
        QCOMPARE(dropped, 0);
    }

    // The window against the service it started: a query waits for it, or says why it failed.
    void aQueryPressedWhileTheServiceStartsShowsItsMap()
    {
        if (!mapDataInstalled())
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");
        QTemporaryDir dir;
        // The delay makes sure the press comes before the service listens.
        LocalMapService service(
            scriptFile(dir, QStringLiteral("sleep 1; exec '%1' \"$@\"").arg(MAPSERVER_BIN)),
            MAP_DATA_DIR);
        service.start();
        MainWindow form(service);
        form.show();
        MessageBoxWatcher watcher;
        form.queryButton->click();
        QVERIFY(!service.settled());
        QVERIFY(form.isQueryRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!form.isQueryRunning(), kServiceStartMs);
        QVERIFY(watcher.boxes.empty());
        QCOMPARE(form.picture().size(), QSize(400, 300));
        QVERIFY(form.pageAddressEdit->text().startsWith(
            QString::fromStdString(service.base().text + "/map?rq=draw&")));
        QVERIFY(QFile::exists(QStringLiteral("map.png")));
    }

    // Nobody presses Map Query: the first map of the client's own service shows by itself,
    // once, through the usual query.
    void theFirstMapShowsByItself()
    {
        if (!mapDataInstalled())
            QSKIP("map data is not installed: run scripts/fetch-map-data.sh");
        LocalMapService service(MAPSERVER_BIN, MAP_DATA_DIR);
        MainWindow form(service);
        form.show();
        MessageBoxWatcher watcher;
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(service.settled(), kServiceStartMs);
        QTRY_VERIFY_WITH_TIMEOUT(!form.picture().isNull() && !form.isQueryRunning(),
                                 kServiceStartMs);
        QVERIFY(watcher.boxes.empty());
        QCOMPARE(form.picture().size(), QSize(400, 300));
        QVERIFY(!form.latitudeEdit->text().isEmpty());
        QVERIFY(form.pageAddressEdit->text().startsWith(
            QString::fromStdString(service.base().text + "/map?rq=draw&")));
    }

    void eachQueryTellsWhyTheServiceDidNotStart()
    {
        QTemporaryDir dir;
        LocalMapService service(MAPSERVER_BIN, dir.path());
        service.start();
        MainWindow form(service);
        form.show();
        MessageBoxWatcher watcher;
        const QString expected = "The map service could not be started: missing prepared map " +
                                 dir.filePath(QStringLiteral("world.mapdata"));
        for (int query = 1; query <= 2; ++query) {
            form.queryButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form.isQueryRunning(), kServiceStartMs);
            QTRY_COMPARE(watcher.boxes.size(), size_t(query));
            QVERIFY2(watcher.boxes.back().text.startsWith(expected),
                     qPrintable(watcher.boxes.back().text));
            QCOMPARE(watcher.boxes.back().icon, QMessageBox::Critical);
        }
        QVERIFY(form.picture().isNull());
    }
};

QTEST_MAIN(LocalMapServiceTest)
#include "test_local_map_service.moc"
