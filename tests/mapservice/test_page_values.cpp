/*
 * Checks how values are read out of the script text of a map page: as raw text, as floating-point
 * or integer numbers, and as a whole view. The table tests run real page snippets through
 * pageValue, pageFloat and pageInt, covering unusable text, which quietly gives 0, and numbers out
 * of range, which raise MathError. The last tests go through readPageTexts and readPageView, which
 * fills the caller's objects in place, so a failure midway leaves some variables new and others
 * old. The helpers in the second unnamed namespace build those half-filled views as expected
 * results.
 */
#include "draw_protocol.h"
#include "errors.h"
#include "page_values.h"

#include <QtTest>

namespace {

// What reading a page fills: the view and where the page leads.
struct ReadView : MapView {
    // readPageView takes the view and the links as two arguments; holding both in one value lets a
    // table row carry the complete expected state in a single column.
    PageLinks links;
};

// Copies by length, so a zero byte inside a page survives. Going through a plain C string would
// end the "nul byte kept" page after the a.
std::string bytes(const QByteArray& data)
{
    return data.toStdString();
}

} // namespace

// QTest::addColumn and QFETCH keep values as Qt meta types, so ReadView must be declared here, at
// global scope and ahead of its first use as a column.
Q_DECLARE_METATYPE(ReadView)

class TestPageValues : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs its partner once for each row, so
    // the two names must stay in step. Column names are matched as strings at run time.
    void pageValueCases_data();
    void pageValueCases();
    void pageFloatCases_data();
    void pageFloatCases();
    void pageIntCases_data();
    void pageIntCases();
    void numberOutOfRange_data();
    void numberOutOfRange();
    void everyKeyReadsItsVariable();
    void mapPageHoldsViewAndRawTexts();
    void mapPageOutOfRange_data();
    void mapPageOutOfRange();
};

// An empty expected value stands for a missing key as well as for a variable declared with nothing
// in it: pageValue gives its caller no way to tell these apart.
void TestPageValues::pageValueCases_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    // The key is the literal text up to and including the blank after the equals sign. That is why
    // "var cLat =5;" finds nothing below.
    const QByteArray lat = "var cLat = ";
    QTest::newRow("bare number") << QByteArray("<script>var cLat = 12.5;</script>") << lat
                                 << QByteArray("12.5");
    QTest::newRow("quoted text") << QByteArray("var Retriever = \"/cgi/map?\";")
                                 << QByteArray("var Retriever = ") << QByteArray("/cgi/map?");
    QTest::newRow("missing key") << QByteArray("var cLong = 3;") << lat << QByteArray();
    QTest::newRow("empty page") << QByteArray() << lat << QByteArray();
    QTest::newRow("key is case-sensitive") << QByteArray("VAR CLAT = 5;") << lat << QByteArray();
    QTest::newRow("key needs its blank") << QByteArray("var cLat =5;") << lat << QByteArray();
    QTest::newRow("longer name is another key")
        << QByteArray("var cLatX = 1;") << lat << QByteArray();
    // The key need not start at a word boundary: "xvar cLat = 3;" contains it from the second
    // character on.
    QTest::newRow("key inside other text")
        << QByteArray("xvar cLat = 3;") << lat << QByteArray("3");
    // With no semicolon to stop at, the value is the whole rest of the page, line break and markup
    // included.
    QTest::newRow("runs to the end without semicolon")
        << QByteArray("var cLat = 47.1\n</html>") << lat << QByteArray("47.1\n</html>");
    QTest::newRow("empty value") << QByteArray("var cLat = ;") << lat << QByteArray();
    QTest::newRow("key at the very end") << QByteArray("var cLat = ") << lat << QByteArray();
    // The value lies between the first and the last quote, so a quote in the middle stays: "a"b"
    // gives a"b.
    QTest::newRow("quote a quote b quote")
        << QByteArray("var cLat = \"a\"b\";") << lat << QByteArray("a\"b");
    // A lone quote has no partner, and the text in front of it is the result: x"y gives x, and in
    // the next row a quote with nothing in front gives an empty text.
    QTest::newRow("x quote y") << QByteArray("var cLat = x\"y;") << lat << QByteArray("x");
    QTest::newRow("single quote only") << QByteArray("var cLat = \";") << lat << QByteArray();
    QTest::newRow("empty quotes") << QByteArray("var cLat = \"\";") << lat << QByteArray();
    QTest::newRow("text around quotes")
        << QByteArray("var cLat = pre\"in\"post;") << lat << QByteArray("in");
    // The cut at the semicolon comes before the quotes are looked at. "a;b" is first shortened to
    // "a, which then counts as a lone quote with nothing in front of it, so the result is empty
    // and not a.
    QTest::newRow("semicolon inside quotes cuts first")
        << QByteArray("var cLat = \"a;b\";") << lat << QByteArray();
    QTest::newRow("only the first occurrence")
        << QByteArray("var cLat = 1; var cLat = 2;") << lat << QByteArray("1");
    // An empty first declaration still ends the search; the 2 further on is not used as a
    // fallback.
    QTest::newRow("first occurrence even when empty")
        << QByteArray("var cLat = ; var cLat = 2;") << lat << QByteArray();
    QTest::newRow("blanks and line breaks copied")
        << QByteArray("var cLat =  12 \r\n\t;") << lat << QByteArray(" 12 \r\n\t");
    // The bytes E9 and FF are not valid UTF-8 in these places, so a detour through Unicode text
    // would change them. The row demands that they come back unaltered.
    QTest::newRow("high bytes kept")
        << QByteArray("var imagename = \"/img/\xe9t\xe9\xff.png\";")
        << QByteArray("var imagename = ") << QByteArray("/img/\xe9t\xe9\xff.png");
    // The lengths are given because a QByteArray made from a bare literal stops at the first zero
    // byte. The page has 11 characters of key, then a, the zero byte, b and the semicolon: 15.
    QTest::newRow("nul byte kept")
        << QByteArray("var cLat = a\0b;", 15) << lat << QByteArray("a\0b", 3);
}

void TestPageValues::pageValueCases()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QCOMPARE(QByteArray::fromStdString(pageValue(bytes(page), bytes(key))), value);
}

void TestPageValues::pageFloatCases_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << QByteArray("var cLat = 47.995439;") << 47.995439;
    QTest::newRow("negative") << QByteArray("var cLat = -122.5;") << -122.5;
    QTest::newRow("quoted") << QByteArray("var cLat = \"8.25\";") << 8.25;
    QTest::newRow("spaces around") << QByteArray("var cLat =  1.5 ;") << 1.5;
    QTest::newRow("exponent") << QByteArray("var cLat = 1e-5;") << 0.00001;
    QTest::newRow("missing gives 0") << QByteArray("var cLong = 3;") << 0.0;
    QTest::newRow("not a number gives 0") << QByteArray("var cLat = abc;") << 0.0;
    // A decimal comma spoils the whole number; the part before it is not read as 1.
    QTest::newRow("comma gives 0") << QByteArray("var cLat = 1,5;") << 0.0;
    // Blanks around a number are accepted, as "spaces around" shows, but a carriage return and
    // line feed are not, so the text counts as no number.
    QTest::newRow("line break gives 0") << QByteArray("var cLat = 1.5\r\n;") << 0.0;
    // Too small a number silently becomes 0, whereas too large a one raises an error in
    // numberOutOfRange.
    QTest::newRow("tiny becomes 0") << QByteArray("var cLat = 1E-400;") << 0.0;
}

void TestPageValues::pageFloatCases()
{
    QFETCH(QByteArray, page);
    QFETCH(double, value);
    // QCOMPARE on doubles allows a tiny relative difference, but against an expected 0 that
    // tolerance vanishes, so the rows giving 0 need exactly 0.
    QCOMPARE(pageFloat(bytes(page), PageKey::centreLat), value);
}

void TestPageValues::pageIntCases_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("value");
    QTest::newRow("integer") << QByteArray("var ZoomCurrent = 7;") << 7;
    // Halves go to the even neighbour, so 2.5 goes down and 3.5 goes up. Rounding halves away from
    // zero would give 3 here and -3 for -2.5.
    QTest::newRow("2.5 to even 2") << QByteArray("var ZoomCurrent = 2.5;") << 2;
    QTest::newRow("3.5 to even 4") << QByteArray("var ZoomCurrent = 3.5;") << 4;
    QTest::newRow("-2.5 to even -2") << QByteArray("var ZoomCurrent = -2.5;") << -2;
    QTest::newRow("2.6 up") << QByteArray("var ZoomCurrent = 2.6;") << 3;
    QTest::newRow("missing gives 0") << QByteArray("var ZoomOut = 3;") << 0;
    QTest::newRow("not a number gives 0") << QByteArray("var ZoomCurrent = x;") << 0;
    // The number is rounded to 64 bits and then only its low 32 are kept as a signed value:
    // 3000000000 - 4294967296 = -1294967296. In the next row 4294967297 is 2^32 + 1, which leaves
    // 1.
    QTest::newRow("low 32 bits") << QByteArray("var ZoomCurrent = 3000000000;") << -1294967296;
    QTest::newRow("just inside 64 bits") << QByteArray("var ZoomCurrent = 4294967297;") << 1;
}

void TestPageValues::pageIntCases()
{
    QFETCH(QByteArray, page);
    QFETCH(int, value);
    QCOMPARE(pageInt(bytes(page), PageKey::zoomCurrent), value);
}

// There are two separate limits. 1E400 is beyond the largest double, about 1.8E308, so both
// readers report overflow. 1E19 is an ordinary double but beyond the signed 64-bit range, about
// 9.22E18, so it is tried with pageInt alone and gives the other message.
void TestPageValues::numberOutOfRange_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("asInt");
    QTest::addColumn<QString>("message");
    const QString overflow = "Floating point overflow";
    const QString invalid = "Invalid floating point operation";
    QTest::newRow("float 1E400") << QByteArray("1E400") << false << overflow;
    QTest::newRow("float -1E400") << QByteArray("-1E400") << false << overflow;
    QTest::newRow("int 1E400") << QByteArray("1E400") << true << overflow;
    QTest::newRow("int 1E19") << QByteArray("1E19") << true << invalid;
    QTest::newRow("int -1E19") << QByteArray("-1E19") << true << invalid;
}

void TestPageValues::numberOutOfRange()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, asInt);
    QFETCH(QString, message);
    const std::string page = "var ZoomCurrent = " + bytes(value) + ";";
    try {
        if (asInt)
            pageInt(page, PageKey::zoomCurrent);
        else
            pageFloat(page, PageKey::zoomCurrent);
        // QFAIL records the failure and returns from the slot; it does not throw, so the handler
        // below cannot swallow it.
        QFAIL("no error raised");
    } catch (const MathError& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
}

// Every variable on the page has a different value, so a key tied to the wrong variable shows up
// as a mismatch. Quoted and bare values are mixed, and the line breaks after the semicolons must
// not leak into the results.
void TestPageValues::everyKeyReadsItsVariable()
{
    const std::string page = "<html><head><script>\r\n"
                             "window.location.href = \"/map/start?session=1\";\r\n"
                             "var cLat = 47.25;\r\n"
                             "var cLong = -122.5;\r\n"
                             "var ZoomCurrent = 5;\r\n"
                             "var ZoomOut = 9;\r\n"
                             "var Retriever = \"/map/draw?s=1&\";\r\n"
                             "var imagename = \"/tmp/img42.png\";\r\n"
                             "var cWest = -123.75;\r\n"
                             "var cNorth = 48.125;\r\n"
                             "var ScaleLat = -0.0025;\r\n"
                             "var ScaleLong = 0.003125;\r\n"
                             "</script></head></html>\r\n";
    QCOMPARE(pageValue(page, PageKey::startPage), std::string("/map/start?session=1"));
    QCOMPARE(pageValue(page, PageKey::centreLat), std::string("47.25"));
    QCOMPARE(pageValue(page, PageKey::centreLon), std::string("-122.5"));
    QCOMPARE(pageValue(page, PageKey::zoomCurrent), std::string("5"));
    QCOMPARE(pageInt(page, PageKey::zoomOut), 9);
    QCOMPARE(pageValue(page, PageKey::retriever), std::string("/map/draw?s=1&"));
    QCOMPARE(pageValue(page, PageKey::imageName), std::string("/tmp/img42.png"));
    QCOMPARE(pageFloat(page, PageKey::west), -123.75);
    QCOMPARE(pageFloat(page, PageKey::north), 48.125);
    QCOMPARE(pageFloat(page, PageKey::scaleLat), -0.0025);
    QCOMPARE(pageFloat(page, PageKey::scaleLon), 0.003125);
}

void TestPageValues::mapPageHoldsViewAndRawTexts()
{
    const std::string text = "var cLat = \"47.250\";\nvar cLong = -122.5;\nvar ZoomCurrent = 4.5;\n"
                             "var ZoomOut = 9;\nvar Retriever = \"/draw?\";\n"
                             "var imagename = \"/img.png\";\nvar cWest = -123.75;\n"
                             "var cNorth = 48.125;\nvar ScaleLat = -0.0025;\n"
                             "var ScaleLong = 0.003125;\n";
    // readPageTexts keeps the page and the raw texts; the numbers are converted in a second step,
    // from page.text. The raw texts lose their quotes but no digits: "47.250" keeps its last zero,
    // while the view holds 47.25.
    MapPage page = readPageTexts(text);
    PageLinks links;
    QVERIFY_THROWS_NO_EXCEPTION(readPageView(page.text, page.view, links));
    QCOMPARE(page.text, text);
    QCOMPARE(page.latitudeText, std::string("47.250"));
    QCOMPARE(page.longitudeText, std::string("-122.5"));
    QCOMPARE(page.zoomText, std::string("4.5"));
    QCOMPARE(page.view.centreLat, 47.25);
    QCOMPARE(page.view.centreLon, -122.5);
    // Halves round to even.
    QCOMPARE(page.view.zoomCurrent, 4);
    QCOMPARE(page.view.zoomOut, 9);
    QCOMPARE(links.retriever, std::string("/draw?"));
    QCOMPARE(links.imageName, std::string("/img.png"));
    QCOMPARE(page.view.west, -123.75);
    QCOMPARE(page.view.north, 48.125);
    QCOMPARE(page.view.scaleLat, -0.0025);
    QCOMPARE(page.view.scaleLon, 0.003125);
}

namespace {

// A view other than any page below declares, so what a page failed to give stands out.
ReadView earlierView()
{
    ReadView v;
    v.centreLat = 1;
    v.centreLon = 2;
    v.west = 3;
    v.north = 4;
    v.scaleLat = 5;
    v.scaleLon = 6;
    v.zoomOut = 7;
    v.zoomCurrent = 8;
    v.links.retriever = "/earlier?";
    v.links.imageName = "/earlier.png";
    return v;
}

// The earlier view with every variable before `upTo` read from a page that does not declare
// it: 0 or empty.
ReadView readUpTo(const char* upTo)
{
    ReadView v = earlierView();
    // This list mirrors the order in which readPageView fills the variables and has to change
    // along with it. upTo must be one of these names: readUpTo("retriever") zeroes both zooms and
    // keeps "/earlier?" and all after it. scaleLon is last, so the loop has ended before it would
    // need a branch of its own.
    const std::string order[] = {"zoomOut",   "zoomCurrent", "retriever", "imageName", "centreLat",
                                 "centreLon", "west",        "north",     "scaleLat",  "scaleLon"};
    for (const std::string& name : order) {
        if (name == upTo)
            break;
        if (name == "zoomOut")
            v.zoomOut = 0;
        else if (name == "zoomCurrent")
            v.zoomCurrent = 0;
        else if (name == "retriever")
            v.links.retriever.clear();
        else if (name == "imageName")
            v.links.imageName.clear();
        else if (name == "centreLat")
            v.centreLat = 0;
        else if (name == "centreLon")
            v.centreLon = 0;
        else if (name == "west")
            v.west = 0;
        else if (name == "north")
            v.north = 0;
        else if (name == "scaleLat")
            v.scaleLat = 0;
    }
    return v;
}

} // namespace

// The pages declare few variables on purpose: those read before the failing one then turn to 0 or
// empty, and those after it keep the values of earlierView. Where two numbers are out of range,
// the message tells which was read first, since latitude would give overflow and the zoom-out
// gives the invalid operation.
void TestPageValues::mapPageOutOfRange_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("message");
    // The view after the failure: the variables before the failing one read, the rest as
    // they were.
    QTest::addColumn<ReadView>("view");
    const QString overflow = "Floating point overflow";
    const QString invalid = "Invalid floating point operation";
    QTest::newRow("latitude") << QByteArray("var cLat = 1E400;") << overflow
                              << readUpTo("centreLat");
    QTest::newRow("scale") << QByteArray("var ScaleLong = -1E400;") << overflow
                           << readUpTo("scaleLon");
    QTest::newRow("zoom") << QByteArray("var ZoomCurrent = 1E19;") << invalid
                          << readUpTo("zoomCurrent");
    // The zoom-out is read first.
    QTest::newRow("latitude and zoom-out")
        << QByteArray("var cLat = 1E400; var ZoomOut = 1E19;") << invalid << earlierView();
    // Starts with everything before the west edge at 0 or empty, then puts in what this page does
    // declare. ZoomOut = 3.5 rounds to the even 4; zoomCurrent and the links are not declared and
    // stay cleared.
    ReadView centreRead = readUpTo("west");
    centreRead.centreLat = 12.5;
    centreRead.centreLon = -3.25;
    centreRead.zoomOut = 4;
    QTest::newRow("west after the centre")
        << QByteArray("var cLat = 12.5; var cLong = -3.25; var ZoomOut = 3.5; var cWest = 1E400;")
        << overflow << centreRead;
}

void TestPageValues::mapPageOutOfRange()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, message);
    QFETCH(ReadView, view);

    // Must start from the same view the expected rows were built on, or the variables that were
    // never reached would not match.
    ReadView read = earlierView();
    try {
        readPageView(bytes(page), read, read.links);
        QFAIL("no error raised");
    } catch (const MathError& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
    // These checks run after the exception was handled, since the point is what a failed read
    // leaves behind. Comparing field by field makes a failure name the variable.
    QCOMPARE(read.zoomOut, view.zoomOut);
    QCOMPARE(read.zoomCurrent, view.zoomCurrent);
    QCOMPARE(read.links.retriever, view.links.retriever);
    QCOMPARE(read.links.imageName, view.links.imageName);
    QCOMPARE(read.centreLat, view.centreLat);
    QCOMPARE(read.centreLon, view.centreLon);
    QCOMPARE(read.west, view.west);
    QCOMPARE(read.north, view.north);
    QCOMPARE(read.scaleLat, view.scaleLat);
    QCOMPARE(read.scaleLon, view.scaleLon);
}

// Runs with a QCoreApplication, so no display is needed. The .moc include that follows is required
// because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestPageValues)
#include "test_page_values.moc"
