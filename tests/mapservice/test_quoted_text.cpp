/*
 * Runs quotedText and quotedAddress over tables of raw bytes and compares the results with the
 * exact bytes expected. Each _data slot fills the rows, and Qt Test then calls the slot of the
 * same base name once per row. The rows pin down two escape forms, \xHH for text and %HH for
 * addresses, and one limit for both: 200 characters of output, followed by "..." when something
 * had to be left out.
 */
#include "quoted_text.h"

#include <QtTest>

class TestQuotedText : public QObject {
    Q_OBJECT

private slots:
    void quotedText_data();
    void quotedText();
    void quotedAddress_data();
    void quotedAddress();
};

void TestQuotedText::quotedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain") << QByteArray("mapserver: cannot listen")
                           << QByteArray("mapserver: cannot listen");
    QTest::newRow("UTF-8 kept") << QByteArray("Karte f\xC3\xBCr K\xC3\xB6ln \xF0\x9F\x97\xBA")
                                << QByteArray("Karte f\xC3\xBCr K\xC3\xB6ln \xF0\x9F\x97\xBA");
    QTest::newRow("line break and tab")
        << QByteArray("a\r\nb\tc") << QByteArray("a\\x0D\\x0Ab\\x09c");
    // The length is given because the constructor would otherwise stop at the nul and the row
    // would test just "a".
    QTest::newRow("nul") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    QTest::newRow("delete") << QByteArray("a\x7F") << QByteArray("a\\x7F");
    QTest::newRow("terminal escape") << QByteArray("\x1B[31mred") << QByteArray("\\x1B[31mred");
    // C2 85 is valid UTF-8 for U+0085, so the expected text names the code point once and not its
    // two bytes.
    QTest::newRow("C1 control") << QByteArray("a\xC2\x85z") << QByteArray("a\\x85z");
    QTest::newRow("ISO-8859-1 byte") << QByteArray("caf\xE9!") << QByteArray("caf\\xE9!");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QByteArray("\\xC0\\xAF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\\xED\\xA0\\x80");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QByteArray("\\xF4\\x90\\x80\\x80");
    QTest::newRow("sequence cut short at the end")
        << QByteArray("ab\xE2\x82") << QByteArray("ab\\xE2\\x82");

    // One character of two bytes: 200 of them take 400 bytes and still fit, so the limit counts
    // characters.
    const QByteArray e = "\xC3\xA9";
    QTest::newRow("200 characters whole") << QByteArray(200, 'x') << QByteArray(200, 'x');
    QTest::newRow("201 characters cut") << QByteArray(201, 'x') << QByteArray(200, 'x') + "...";
    QTest::newRow("90000 bytes cut") << QByteArray(90000, 'x') << QByteArray(200, 'x') + "...";
    QTest::newRow("200 two-byte characters whole") << e.repeated(200) << e.repeated(200);
    QTest::newRow("201 two-byte characters cut, none split")
        << e.repeated(201) << e.repeated(200) + "...";
    // 50 escapes of four characters make exactly 200, so the limit applies to the escaped output
    // and not to the input.
    QTest::newRow("50 escapes fill the line")
        << QByteArray(50, '\n') << QByteArray("\\x0A").repeated(50);
    QTest::newRow("51 escapes cut")
        << QByteArray(51, '\n') << QByteArray("\\x0A").repeated(50) + "...";
    QTest::newRow("an escape that would overflow is cut whole") << QByteArray(199, 'x') + "\n"
                                                                << QByteArray(199, 'x') + "...";
}

void TestQuotedText::quotedText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    // The leading :: is needed: inside the class the plain name means the slot, which hides the
    // function under test.
    QCOMPARE(QByteArray::fromStdString(::quotedText(text.toStdString())), shown);
}

void TestQuotedText::quotedAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain") << QByteArray("http://127.0.0.1:8080/map?rq=start&a=%41 b")
                           << QByteArray("http://127.0.0.1:8080/map?rq=start&a=%41 b");
    QTest::newRow("line break") << QByteArray("/a\r\nX-Evil: 1") << QByteArray("/a%0D%0AX-Evil: 1");
    QTest::newRow("nul and delete") << QByteArray("/a\0\x7F", 4) << QByteArray("/a%00%7F");
    QTest::newRow("every byte above 0x7E, UTF-8 or not")
        << QByteArray("/caf\xC3\xA9\xE9\xFF") << QByteArray("/caf%C3%A9%E9%FF");
    QTest::newRow("201 characters cut") << QByteArray(201, 'x') << QByteArray(200, 'x') + "...";
    // 66 escapes of three characters make 198, and the x makes 199. A 67th escape would end at
    // 201, so the next row is cut after 66.
    QTest::newRow("66 escapes and one more byte")
        << QByteArray(66, '\n') + "x" << QByteArray("%0A").repeated(66) + "x";
    QTest::newRow("67 escapes cut")
        << QByteArray(67, '\n') << QByteArray("%0A").repeated(66) + "...";
}

void TestQuotedText::quotedAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(::quotedAddress(address.toStdString())), shown);
}

QTEST_GUILESS_MAIN(TestQuotedText)
#include "test_quoted_text.moc"
