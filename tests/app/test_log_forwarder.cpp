#include "log_forwarder.h"
#include "stalled_reader.h"

#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>

Q_DECLARE_METATYPE(StalledReader::Kind)

namespace {

constexpr qsizetype kLineBytes = 100;
// Far more than the pipe or terminal and the forwarder's room hold together.
constexpr int kLines = 3000;

QByteArray logLine(int number)
{
    QByteArray line = "line " + QByteArray::number(number).rightJustified(4, '0') + " ";
    return line.leftJustified(kLineBytes - 1, 'x') + "\n";
}

} // namespace

class TestLogForwarder : public QObject {
    Q_OBJECT

private slots:
    void neverWaitsAndTellsWhatItDropped_data();
    void neverWaitsAndTellsWhatItDropped();
    void linesArriveWhole();
};

void TestLogForwarder::neverWaitsAndTellsWhatItDropped_data()
{
    QTest::addColumn<StalledReader::Kind>("kind");
    QTest::newRow("pipe nobody reads") << StalledReader::Kind::Pipe;
    QTest::newRow("terminal stopped") << StalledReader::Kind::Terminal;
}

void TestLogForwarder::neverWaitsAndTellsWhatItDropped()
{
    QFETCH(StalledReader::Kind, kind);
    StalledReader reader(kind);
    if (!reader.error().isEmpty())
        QSKIP(qPrintable(reader.error()));
    LogForwarder forwarder("the test's log", reader.writeFd());

    for (int number = 0; number < kLines; ++number)
        forwarder.forward(logLine(number));
    QVERIFY2(!reader.rescued(), "forwarding waited for the reader");
    // Not by making the descriptor non-blocking for everyone who shares it, the shell that
    // started the client among them.
    QCOMPARE(fcntl(reader.writeFd(), F_GETFL) & O_NONBLOCK, 0);

    // Once the reader takes in again: the lines that found room, in order, then the count of
    // the rest; later lines follow.
    reader.resume();
    const QByteArray tail = " dropped: standard error was not taking it in\n";
    QTRY_VERIFY(reader.received().endsWith(tail));
    forwarder.forward("later\n");
    QTRY_VERIFY(reader.received().endsWith(tail + "later\n"));

    QList<QByteArray> lines = reader.received().split('\n');
    lines.removeLast();
    QCOMPARE(lines.takeLast(), QByteArray("later"));
    const QRegularExpression note(
        R"(^mapclient: (\d+) lines \((\d+) bytes\) of the test's log dropped: )"
        R"(standard error was not taking it in$)");
    const QRegularExpressionMatch count = note.match(QString::fromLatin1(lines.takeLast()));
    QVERIFY2(count.hasMatch(), reader.received().right(300).constData());
    QVERIFY(!lines.isEmpty());
    for (int number = 0; number < lines.size(); ++number)
        QCOMPARE(lines[number] + "\n", logLine(number));
    const int dropped = count.captured(1).toInt();
    QCOMPARE(lines.size() + dropped, kLines);
    QCOMPARE(count.captured(2).toLongLong(), dropped * kLineBytes);
}

void TestLogForwarder::linesArriveWhole()
{
    StalledReader reader(StalledReader::Kind::Pipe);
    QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
    reader.resume();
    {
        LogForwarder forwarder("the test's log", reader.writeFd());
        // The log comes in pieces that cut lines anywhere.
        const QByteArray log = logLine(0) + logLine(1) + logLine(2) + "no end";
        for (qsizetype at = 0; at < log.size(); at += 7)
            forwarder.forward(
                QByteArrayView(log).sliced(at, std::min<qsizetype>(7, log.size() - at)));
        QTRY_COMPARE(reader.received(), logLine(0) + logLine(1) + logLine(2));
    }
    // What the log said last still goes out when forwarding ends.
    QTRY_VERIFY(reader.received().endsWith("no end"));
}

QTEST_GUILESS_MAIN(TestLogForwarder)
#include "test_log_forwarder.moc"
