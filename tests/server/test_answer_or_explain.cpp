/*
 * Checks that answerOrExplain() passes on the answer its callable builds and turns exceptions into
 * answers with a status, a one-line text body and a failure reason. A bad request is blamed on the
 * client and leaves the failure empty; other exceptions give 500 and fill it. The last test feeds
 * oneLine() directly with control characters. Tests with a _data() function run once per row of
 * it.
 */
#include "answer_or_explain.h"
#include "server_errors.h"

#include <QTest>

#include <new>
#include <stdexcept>

using namespace mapserver;

class AnswerOrExplainTest : public QObject {
    Q_OBJECT

private slots:
    void answersWhatWasBuilt()
    {
        // The callable sets no status, so the 200 below is what an answer gets without asking.
        const HttpAnswer a = answerOrExplain([] {
            HttpAnswer built;
            built.contentType = "image/png";
            built.body = "picture";
            return built;
        });
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, std::string("picture"));
        QVERIFY(a.failure.empty());
    }

    void failuresBecomeOneLineReasons_data()
    {
        // kind picks the exception thrown in the test: 0 a BadRequestError, 1 a runtime_error, 2 a
        // bad_alloc.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("bad request") << 0 << 400 << "lat 'x' is not a decimal number\n"
                                     << "";
        // The exception's text has a line break between "cache" and "broken"; it must come out as
        // a question mark in body and failure alike, leaving the body's closing newline as its
        // only one.
        QTest::newRow("drawing failed")
            << 1 << 500 << "the map could not be drawn: font cache?broken\n"
            << "font cache?broken";
        QTest::newRow("out of memory") << 2 << 500 << "the map could not be drawn: std::bad_alloc\n"
                                       << "std::bad_alloc";
    }

    void failuresBecomeOneLineReasons()
    {
        QFETCH(int, kind);
        // The return type is spelled out because the lambda only throws; it would otherwise be
        // deduced as void.
        const HttpAnswer a = answerOrExplain([&]() -> HttpAnswer {
            if (kind == 0)
                throw BadRequestError("lat 'x' is not a decimal number");
            if (kind == 1)
                throw std::runtime_error("font cache\nbroken");
            throw std::bad_alloc();
        });
        QTEST(a.status, "status");
        QTEST(QString::fromStdString(a.body), "body");
        QTEST(QString::fromStdString(a.failure), "failure");
        QCOMPARE(a.contentType, std::string(kTextType));
    }

    void oneLineLeavesNoControlCharacter_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("printable and UTF-8 kept")
            << QByteArray("lat 'x' in K\xC3\xB6ln") << QByteArray("lat 'x' in K\xC3\xB6ln");
        // Replacement goes character by character, so CR LF becomes two question marks, not one.
        QTest::newRow("line breaks and tab") << QByteArray("a\r\nb\tc") << QByteArray("a??b?c");
        // The explicit length is needed: without it QByteArray would stop at the NUL and hold just
        // "a".
        QTest::newRow("nul") << QByteArray("a\0b", 3) << QByteArray("a?b");
        // Only the escape character itself is replaced; the printable rest of the sequence stays.
        QTest::newRow("escape") << QByteArray("\x1B[2J") << QByteArray("?[2J");
        QTest::newRow("delete") << QByteArray("a\x7F") << QByteArray("a?");
    }

    void oneLineLeavesNoControlCharacter()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, line);
        QCOMPARE(QByteArray::fromStdString(oneLine(text.toStdString())), line);
    }
};

QTEST_GUILESS_MAIN(AnswerOrExplainTest)
#include "test_answer_or_explain.moc"
