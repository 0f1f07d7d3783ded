/*
 * Pins down how an error box gets its title from a program path and its text from a message. Qt
 * Test fills each table through the _data function and then calls the test of the same name once
 * per row, which passes the input through std::string and compares the result.
 */
#include "error_message.h"

#include <QtTest>

class TestErrorMessage : public QObject {
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void text_data();
    void text();
};

void TestErrorMessage::title_data()
{
    // The title is the part after the last slash, cut at its first dot; letters after the first
    // become lower case, while the first keeps its case.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/mapclient" << "mapclient";
    QTest::newRow("capitals") << "/opt/MapClient" << "Mapclient";
    QTest::newRow("first dot") << "/tmp/Map.Client.bin" << "Map";
    QTest::newRow("no folder") << "MAPCLIENT.EXE" << "Mapclient";
    QTest::newRow("dot in folder only") << "/home/a.b/mapclient" << "mapclient";
    QTest::newRow("hidden file") << "/tmp/.mapclient" << "";
}

void TestErrorMessage::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(errorBoxTitle(path.toStdString())), title);
}

void TestErrorMessage::text_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    // A full stop follows only when the last character sorts after '.' (0x2E): '/' is 0x2F and
    // gets one, ',' is 0x2C and does not.
    QTest::newRow("letter") << "404 Not Found" << "404 Not Found.";
    QTest::newRow("digit") << "Error 5" << "Error 5.";
    QTest::newRow("colon") << "Cannot read:" << "Cannot read:.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("parenthesis") << "Failed (twice)" << "Failed (twice)";
    QTest::newRow("exclamation") << "Oops!" << "Oops!";
    QTest::newRow("blank") << "Trailing " << "Trailing ";
    QTest::newRow("quote") << "'' is not a valid integer value" << "'' is not a valid integer value.";
    QTest::newRow("slash sorts after dot") << "path/" << "path/.";
    QTest::newRow("comma sorts before dot") << "a," << "a,";
    QTest::newRow("empty") << "" << "";
}

void TestErrorMessage::text()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(errorBoxText(message.toStdString())), text);
}

QTEST_APPLESS_MAIN(TestErrorMessage)
#include "test_error_message.moc"
