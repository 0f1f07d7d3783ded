/*
 * Runs the built client as a child process and checks its exit status and what it prints.
 * runClient() sets up the environment, waits for the end and gathers the results in a Run for the
 * tests to compare. MAPCLIENT_BIN and MAPCLIENT_VERSION must be string literals, since they are
 * joined to others.
 */
#include <QProcess>
#include <QtTest>

namespace {

// The defaults describe a failure, so a client that never started or never finished cannot pass
// for a good run.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// The client run as from a shell. `display` false: as on a console or over ssh, with nothing
// that names a display or a Qt platform.
Run runClient(const QStringList& arguments, bool display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // The offscreen platform lets the client open windows without a real screen.
    if (display)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral(MAPCLIENT_BIN), arguments);
    Run run;
    // On a timeout the QProcess destructor kills the client, so none is left running.
    if (!client.waitForFinished(60000))
        return run;
    run.exitCode = client.exitCode();
    run.exitStatus = client.exitStatus();
    run.out = client.readAllStandardOutput();
    run.err = client.readAllStandardError();
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void aRefusedServerEndsWithStatus2();
};

void TestCommandLine::helpAndVersionNeedNoDisplay_data()
{
    // Qt Test runs this before the test of the same name, once per row; QFETCH there finds the
    // columns by these names.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("start");
    const QByteArray usage = "Usage: " MAPCLIENT_BIN " [options] [FILE...]\n";
    const QByteArray version = "mapclient " MAPCLIENT_VERSION "\n";
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    // Help must win even between another option and a file name.
    QTest::newRow("with other options")
        << QStringList{"--cache-folder", "--help", "a.gpx"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-v") << QStringList{"-v"} << version;
}

void TestCommandLine::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, start);
    const Run run = runClient(arguments, false);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // Only the first line is fixed here; on failure the whole output is shown.
    QVERIFY2(run.out.startsWith(start), run.out.constData());
    // Standard error must stay empty, so a complaint about the absent display fails the test as
    // well.
    QCOMPARE(run.err, QByteArray());
    // Word for word what the window's own application prints.
    const Run windowed = runClient(QStringList{"-platform", "offscreen"} + arguments, true);
    QCOMPARE(windowed.exitCode, 0);
    QCOMPARE(run.out, windowed.out);
}

void TestCommandLine::aRefusedServerEndsWithStatus2()
{
    // The two slashes after the port fit neither form that the message names.
    const Run run = runClient({"--server", "http://127.0.0.1:8080//"}, true);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // Status 2 sets a refusal apart from success and from the -1 of a run that did not finish.
    QCOMPARE(run.exitCode, 2);
    // After whatever Qt says about the session.
    const QByteArray refusal = "mapclient: Invalid map service address 'http://127.0.0.1:8080//': "
                               "expected http://host or http://host:port\n";
    QVERIFY2(run.err.endsWith(refusal), run.err.constData());
}

// Creates no GUI application, so the test itself runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
