/*
 * Feeds query strings to the request parsers and checks either the fields of the view they return
 * or the exact text of the error they throw. Each table row is one whole query string, which
 * params() splits into the map the parsers take. QtTest pairs each test function with the _data
 * function of the same name and runs it once per row. The last test covers the second parser,
 * which does without rq.
 */
#include "server_errors.h"
#include "view_request.h"

#include <QTest>

using namespace mapserver;

namespace {

// Nothing is percent-decoded, so a blank or line feed in a row reaches the parser as it stands.
// Only the first '=' splits: "a=b=c" gives "a" and "b=c".
QueryParams params(const QString& query)
{
    QueryParams p;
    for (const QString& pair : query.split('&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf('=');
        // Without '=' eq is -1, and left(-1) returns the whole pair, which becomes a key with an
        // empty value.
        p.emplace(pair.left(eq).toStdString(),
                  eq < 0 ? std::string() : pair.mid(eq + 1).toStdString());
    }
    return p;
}

} // namespace

class ViewRequestTest : public QObject {
    Q_OBJECT

private slots:
    void accepts_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("client form")
            << "rq=draw&lat=47.62&long=19.85&zoom=5000&width=400&height=300" << 47.62 << 19.85
            << 5000 << 400 << 300;
        QTest::newRow("exponent and sign") << "rq=draw&lat=1E-5&long=-0.5&zoom=20&width=1&height=1"
                                           << 1e-5 << -0.5 << 20 << 1 << 1;
        // The blanks around 10 are dropped, and '$' marks hexadecimal, so $10 is 16. The values
        // 540 and 4096 are the upper limits themselves, which still pass.
        QTest::newRow("hex zoom, blanks")
            << "rq=draw&lat= 10 &long=540&zoom=$10&width=4096&height=4096" << 10.0 << 540.0 << 16
            << 4096 << 4096;
        QTest::newRow("largest zoom, the whole world")
            << "rq=draw&lat=0&long=0&zoom=943719&width=400&height=300" << 0.0 << 0.0 << 943719
            << 400 << 300;
        // Zoom 1 comes back as 1: the parser does not raise it.
        QTest::newRow("zoom below range is kept for clamping")
            << "rq=draw&lat=0&long=0&zoom=1&width=400&height=300" << 0.0 << 0.0 << 1 << 400 << 300;
        QTest::newRow("extra parameter ignored")
            << "rq=draw&x=1&lat=0&long=0&zoom=20&width=2&height=3" << 0.0 << 0.0 << 20 << 2 << 3;
    }

    void accepts()
    {
        QFETCH(QString, query);
        const ViewRequest r = parseDrawRequest(params(query));
        QTEST(r.lat, "lat");
        QTEST(r.lon, "lon");
        // QTEST needs the value to have the column's type, hence the casts to int.
        QTEST(static_cast<int>(r.zoom), "zoom");
        QTEST(static_cast<int>(r.width), "width");
        QTEST(static_cast<int>(r.height), "height");
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("reason");
        // A valid size for the rows that test something else, so that each has a single reason to
        // be refused.
        const QString ok = "&width=400&height=300";
        QTest::newRow("no rq") << "lat=0&long=0&zoom=20" + ok << "missing parameter rq";
        QTest::newRow("other rq") << "rq=info&lat=0&long=0&zoom=20" + ok
                                  << "unknown request rq='info'";
        QTest::newRow("no lat") << "rq=draw&long=0&zoom=20" + ok << "missing parameter lat";
        QTest::newRow("lat text") << "rq=draw&lat=abc&long=0&zoom=20" + ok
                                  << "lat 'abc' is not a decimal number";
        QTest::newRow("lat comma")
            << "rq=draw&lat=47,5&long=0&zoom=20" + ok << "lat '47,5' is not a decimal number";
        QTest::newRow("lat empty")
            << "rq=draw&lat=&long=0&zoom=20" + ok << "lat '' is not a decimal number";
        // 1E400 is more than a double can hold, which is reported differently from a number that
        // is merely beyond the pole.
        QTest::newRow("lat overflow")
            << "rq=draw&lat=1E400&long=0&zoom=20" + ok << "lat '1E400' is out of range";
        QTest::newRow("lat beyond pole")
            << "rq=draw&lat=90.5&long=0&zoom=20" + ok << "lat '90.5' is outside -90 ... 90";
        QTest::newRow("long far out")
            << "rq=draw&lat=0&long=-541&zoom=20" + ok << "long '-541' is outside -540 ... 540";
        QTest::newRow("zoom decimal")
            << "rq=draw&lat=0&long=0&zoom=2.5" + ok << "zoom '2.5' is not an integer";
        QTest::newRow("zoom zero")
            << "rq=draw&lat=0&long=0&zoom=0" + ok << "zoom '0' is outside 1 ... 2147483647";
        QTest::newRow("zoom negative")
            << "rq=draw&lat=0&long=0&zoom=-5" + ok << "zoom '-5' is outside 1 ... 2147483647";
        // One more than the largest zoom in accepts_data(). This limit has its own message, apart
        // from the integer range.
        QTest::newRow("zoom beyond the whole world")
            << "rq=draw&lat=0&long=0&zoom=943720" + ok
            << "zoom '943720' is beyond 943719, the zoom that shows the whole world";
        QTest::newRow("width too big") << "rq=draw&lat=0&long=0&zoom=20&width=4097&height=300"
                                       << "width '4097' is outside 1 ... 4096";
        QTest::newRow("height zero") << "rq=draw&lat=0&long=0&zoom=20&width=400&height=0"
                                     << "height '0' is outside 1 ... 4096";
        QTest::newRow("no height") << "rq=draw&lat=0&long=0&zoom=20&width=400"
                                   << "missing parameter height";
        QTest::newRow("control byte quoted safely")
            << "rq=draw&lat=1\n2&long=0&zoom=20" + ok << "lat '1?2' is not a decimal number";
        // In a literal, the escape \x7F would take the following 2 as another hex digit, so the
        // character is joined on separately.
        QTest::newRow("delete quoted safely")
            << "rq=draw&lat=1" + QString(QChar(0x7F)) + "2&long=0&zoom=20" + ok
            << "lat '1?2' is not a decimal number";
        // Of the 60 characters, the message quotes the first 40 and then three dots.
        QTest::newRow("long text cut")
            << "rq=draw&lat=" + QString(60, 'x') + "&long=0&zoom=20" + ok
            << "lat '" + QString(40, 'x') + "...' is not a decimal number";
    }

    // QFAIL leaves the function when nothing is thrown. An exception of another type is not caught
    // here.
    void refuses()
    {
        QFETCH(QString, query);
        QFETCH(QString, reason);
        try {
            parseDrawRequest(params(query));
            QFAIL("accepted");
        } catch (const BadRequestError& e) {
            QCOMPARE(QString::fromStdString(e.what()), reason);
        }
    }

    // parseDrawRequest() would refuse this query for its missing rq.
    void imageNeedsNoRq()
    {
        const ViewRequest r = parseViewRequest(params("lat=1&long=2&zoom=30&width=5&height=6"));
        QCOMPARE(r.zoom, 30);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ViewRequestTest)
#include "test_view_request.moc"
