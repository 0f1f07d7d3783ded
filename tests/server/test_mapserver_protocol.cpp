#include "draw_protocol.h"
#include "map_colours.h"
#include "map_view.h"
#include "mapserver_process.h"
#include "number_text.h"
#include "page_values.h"
#include "png_loader.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double kDegreesPerZoomUnit = 1.0 / 1048576;
// The zoom that shows the whole world across the 400-pixel map area.
constexpr int kWorldZoom = 943719;
constexpr int kContinentZoom = 100000;
constexpr int kCountryZoom = 20000;
// Pixels looked at around a spot, each way: near places and lines at country
// scale, just the spot's neighbours at the scales where a pixel spans far.
constexpr int kAround = 4;
constexpr int kAroundFar = 1;
// A place's name may lie over a spot: far enough out to see past one.
constexpr int kAroundName = 8;
// The scale bar and the attribution sit over the bottom rows.
constexpr int kOverlayRows = 24;

// The view as the client reads it from a page, and where the page leads.
struct ReadView : MapView {
    PageLinks links;
};

ReadView readView(const std::string& page)
{
    ReadView v;
    readPageView(page, v, v.links);
    return v;
}

QByteArray drawTarget(double lat, double lon, int zoom, int width = 400, int height = 300)
{
    return ("/map?rq=draw&lat=" + formatDecimal(lat) + "&long=" + formatDecimal(lon) + "&zoom=" +
            formatInteger(zoom) + "&width=" + formatInteger(width) + "&height=" + formatInteger(height))
        .c_str();
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// A place's dot and name may cover the spot itself; the fill around it must be
// the one colour, never the other. Empty when it is, else what was found.
QString fillAround(const QImage& image, int x, int y, int around, uint expected, uint other)
{
    if (x < around || x >= image.width() - around || y < around || y >= image.height() - around)
        return QString("spot %1,%2 is not inside the picture").arg(x).arg(y);
    int seen = 0;
    for (int dy = -around; dy <= around; ++dy)
        for (int dx = -around; dx <= around; ++dx) {
            const uint rgb = image.pixel(x + dx, y + dy) & 0xFFFFFF;
            if (rgb == other)
                return QString("pixel %1,%2 is %3").arg(x + dx).arg(y + dy).arg(rgb, 6, 16);
            seen += rgb == expected;
        }
    return seen > 0 ? QString() : QString("no pixel around %1,%2 is %3").arg(x).arg(y).arg(expected, 6, 16);
}

// Like fillAround, in growing squares from around to kAroundName: the first that
// shows land or sea at all decides, so a name over the spot is looked past.
QString nearestFill(const QImage& image, int x, int y, int around, uint expected, uint other)
{
    QString found;
    for (int r = around; r <= kAroundName; ++r) {
        found = fillAround(image, x, y, r, expected, other);
        if (!found.startsWith("no pixel"))
            return found;
    }
    return found;
}

} // namespace

class MapServerProtocolTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MapServerProcess> m_server;

    std::string fetchPage(const QByteArray& target)
    {
        const HttpReply r = httpGet(m_server->port(), target);
        if (r.status != 200)
            qWarning() << target << r.status << r.body;
        return r.body.toStdString();
    }

    // The image of a view, through the client's own file and PNG decoder.
    QImage fetchImage(const ReadView& view)
    {
        const HttpReply r = httpGet(m_server->port(), QByteArray::fromStdString(view.links.imageName));
        if (r.status != 200)
            return {};
        QFile file("map.png");
        if (!file.open(QIODevice::WriteOnly) || file.write(r.body) != r.body.size())
            return {};
        file.close();
        return loadPng("map.png");
    }

private slots:
    void initTestCase()
    {
        skipProgramWithoutMapData();
        m_server = std::make_unique<MapServerProcess>();
        QVERIFY2(m_server->start(), m_server->output().constData());
    }

    void startPageLeadsToTheDefaultView()
    {
        const std::string start = fetchPage("/");
        const std::string path = pageValue(start, PageKey::startPage);
        QVERIFY2(path.starts_with("/map?"), path.c_str());
        const MapView v = readView(fetchPage(QByteArray::fromStdString(path)));
        QVERIFY(v.zoomCurrent > 0);
        // The three sample points lie inside the 400 x 300 image.
        const double points[][2] = {{47.995439, 19.840025}, {47.781535, 19.209529}, {47.246775, 20.490224}};
        for (const auto& p : points) {
            const int x = v.lonToPixelX(p[1]);
            const int y = v.latToPixelY(p[0]);
            QVERIFY2(x >= 0 && x < 400 && y >= 0 && y < 300, qPrintable(QString("%1,%2").arg(x).arg(y)));
        }
    }

    void everyVariableIsPresentAndConsistent_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        // The parallel whose degree sets a row's height: the centre's, but for
        // the whole world, which is drawn at 45 degrees.
        QTest::addColumn<double>("parallel");
        QTest::newRow("central Hungary") << 47.62 << 19.85 << 5000 << 47.62;
        QTest::newRow("street scale") << 47.4979 << 19.0402 << 20 << 47.4979;
        QTest::newRow("southern hemisphere, west") << -33.8688 << -70.6693 << 777 << -33.8688;
        QTest::newRow("many digits")
            << 51.123456789012 << -0.123456789012 << 123457 << 51.123456789012;
        QTest::newRow("world scale") << 10.0 << 170.0 << 400000 << 10.0;
        QTest::newRow("whole world") << 0.0 << 0.0 << kWorldZoom << 45.0;
    }

    void everyVariableIsPresentAndConsistent()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        QFETCH(double, parallel);
        const std::string page = fetchPage(drawTarget(lat, lon, zoom));
        for (const std::string_view key : {PageKey::centreLat, PageKey::centreLon, PageKey::zoomCurrent, PageKey::zoomOut,
                                           PageKey::retriever, PageKey::imageName, PageKey::west, PageKey::north,
                                           PageKey::scaleLat, PageKey::scaleLon})
            QVERIFY2(page.find(key) != std::string::npos && !pageValue(page, key).empty(), key.data());

        const ReadView v = readView(page);
        // A draw request answers with that centre and zoom.
        QCOMPARE(v.centreLat, lat);
        QCOMPARE(v.centreLon, lon);
        QCOMPARE(v.zoomCurrent, zoom);
        QVERIFY(v.zoomOut > v.zoomCurrent || v.zoomCurrent == kWorldZoom);
        QVERIFY(v.zoomOut >= v.zoomCurrent);
        QVERIFY(near(v.scaleLon, zoom * kDegreesPerZoomUnit, 1e-15 * zoom));
        QVERIFY(near(v.scaleLat, -v.scaleLon * std::cos(parallel * std::numbers::pi / 180), 1e-14));
        // The centre pixel shows the centre: a click there re-requests the same view.
        QVERIFY(near(v.pixelToLon(200), v.centreLon, 1e-9));
        QVERIFY(near(v.pixelToLat(150), v.centreLat, 1e-9));
        QVERIFY(v.links.retriever.ends_with("?") || v.links.retriever.ends_with("&"));
        QVERIFY(v.links.imageName.starts_with("/"));

        // The client's own draw address for this view leads back to the very same page.
        const std::string base = m_server->base().toStdString();
        const std::string address = buildDrawAddress(base, v, v.links);
        QVERIFY(address.starts_with(base + "/"));
        QCOMPARE(fetchPage(QByteArray::fromStdString(address.substr(base.size()))), page);
    }

    void clickReCentresOnTheClickedPixel()
    {
        ReadView v = readView(fetchPage(drawTarget(47.62, 19.85, 5000)));
        v.centreLat = v.pixelToLat(37);
        v.centreLon = v.pixelToLon(311);
        const std::string base = m_server->base().toStdString();
        const MapView next = readView(fetchPage(QByteArray::fromStdString(buildDrawAddress(base, v, v.links).substr(base.size()))));
        QCOMPARE(next.centreLat, v.centreLat);
        QCOMPARE(next.centreLon, v.centreLon);
        QCOMPARE(next.zoomCurrent, v.zoomCurrent);
        QCOMPARE(next.pixelToLon(200), v.centreLon);
    }

    void outOfRangeViewsAreClamped()
    {
        const MapView v = readView(fetchPage(drawTarget(89, 200, 5)));
        QCOMPARE(v.centreLat, 85.0);
        QCOMPARE(v.centreLon, -160.0);
        QCOMPARE(v.zoomCurrent, 20);
    }

    // Zooming out ends at the view that shows the whole world; past it the service says why.
    void largestZoomShowsTheWholeWorld()
    {
        const MapView near = readView(fetchPage(drawTarget(0, 0, 600000)));
        QCOMPARE(near.zoomOut, kWorldZoom);
        const ReadView v = readView(fetchPage(drawTarget(0, 0, near.zoomOut)));
        QCOMPARE(v.zoomCurrent, kWorldZoom);
        QCOMPARE(v.zoomOut, kWorldZoom);
        QVERIFY(v.scaleLon * 400 >= 360);
        QVERIFY(v.latToPixelY(90) >= 0 && v.latToPixelY(-90) < 300);
        const QImage image = fetchImage(v);
        QCOMPARE(image.size(), QSize(400, 300));
        // Land on every continent, sea in every ocean, all in the one picture.
        const struct {
            double lat, lon;
            uint rgb;
        } spots[] = {{-20, -50, kLandRgb}, {60, 100, kLandRgb}, {-22, 122, kLandRgb}, {22, 25, kLandRgb},
                     {48, -105, kLandRgb}, {-80, 20, kLandRgb},  {0, -150, kSeaRgb},   {-30, -15, kSeaRgb},
                     {-20, 75, kSeaRgb}};
        for (const auto& spot : spots) {
            const QString found = fillAround(image, v.lonToPixelX(spot.lon), v.latToPixelY(spot.lat), kAroundFar,
                                             spot.rgb, spot.rgb == kLandRgb ? kSeaRgb : kLandRgb);
            QVERIFY2(found.isEmpty(), qPrintable(QString("%1,%2: %3").arg(spot.lat).arg(spot.lon).arg(found)));
        }

        const HttpReply beyond = httpGet(m_server->port(), drawTarget(0, 0, kWorldZoom + 1));
        QCOMPARE(beyond.status, 400);
        QCOMPARE(beyond.body, QByteArray("zoom '943720' is beyond 943719, the zoom that shows the whole world\n"));
    }

    // Beyond the poles lies no sea: one neutral colour, and no degree marks
    // there. The world fills a 4:3 picture all but a few rows; a tall one
    // keeps bands above and below it.
    void nothingIsDrawnBeyondThePoles_data()
    {
        QTest::addColumn<double>("lat");
        QTest::newRow("north") << 60.0;
        QTest::newRow("south") << -60.0;
    }

    void nothingIsDrawnBeyondThePoles()
    {
        QFETCH(double, lat);
        constexpr int kTall = 600;
        const ReadView v = readView(fetchPage(drawTarget(lat, 0, kWorldZoom, 400, kTall)));
        const QImage image = fetchImage(v);
        QCOMPARE(image.size(), QSize(400, kTall));
        // Pixel centres: rows wholly past the pole, one row spared for the soft edge.
        const double pole = ((lat > 0 ? 90 : -90) - v.north) / v.scaleLat;
        const int firstOutside = lat > 0 ? 0 : static_cast<int>(std::floor(pole + 0.5)) + 2;
        const int lastOutside = lat > 0 ? static_cast<int>(std::ceil(pole - 0.5)) - 2 : kTall - kOverlayRows;
        QVERIFY2(lastOutside - firstOutside > 20, qPrintable(QString("%1 ... %2").arg(firstOutside).arg(lastOutside)));
        for (int y = firstOutside; y <= lastOutside; ++y)
            for (int x = 0; x < 400; ++x)
                QVERIFY2((image.pixel(x, y) & 0xFFFFFF) == kOutsideRgb,
                         qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(image.pixel(x, y) & 0xFFFFFF, 6, 16)));
    }

    void imageHasTheAskedSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("map area") << 400 << 300;
        QTest::newRow("one pixel") << 1 << 1;
        QTest::newRow("odd and tall") << 37 << 521;
    }

    void imageHasTheAskedSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const ReadView v = readView(fetchPage(drawTarget(47.62, 19.85, 5000, width, height)));
        const QImage image = fetchImage(v);
        QCOMPARE(image.size(), QSize(width, height));
    }

    void landAndSeaWhereTheViewPutsThem_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<uint>("expected");
        QTest::addColumn<uint>("other");
        QTest::addColumn<int>("around");
        const uint land = kLandRgb, sea = kSeaRgb;
        QTest::newRow("Budapest, country scale") << 47.4979 << 19.0402 << 5000 << land << sea << kAround;
        QTest::newRow("Budapest, continent scale") << 47.4979 << 19.0402 << 40000 << land << sea << kAround;
        QTest::newRow("Adriatic, country scale") << 43.5 << 15.0 << 5000 << sea << land << kAround;
        QTest::newRow("Adriatic, continent scale") << 43.5 << 15.0 << 40000 << sea << land << kAround;

        // The far north, where shapes cut at the date line once swapped land and sea in a band
        // round the world; and the far south, where the land closes round the pole.
        const struct {
            const char* name;
            double lat, lon;
            bool land;
        } spots[] = {
            {"Norwegian Sea", 70, 0, false},       {"Greenland ice", 72, -40, true},
            {"Greenland Sea", 75, 0, false},       {"Fram Strait", 80, 0, false},
            {"Arctic Ocean", 85, 0, false},        {"Irminger Sea", 62, -30, false},
            {"off Jan Mayen", 68, -10, false},     {"Barents Sea", 73, 30, false},
            {"Laptev Sea", 75, 125, false},        {"Chukchi Sea", 72, -160, false},
            {"Bering Sea", 58, -178, false},       {"Baffin Bay", 75, -65, false},
            {"Davis Strait", 70, -60, false},      {"Labrador Sea", 60, -55, false},
            {"Norwegian coast waters", 67, -2, false},
            {"south Greenland", 65, -45, true},    {"north Greenland", 82, -40, true},
            {"Lapland", 67.5, 26, true},           {"Kola Peninsula", 67.8, 36, true},
            {"Siberia", 62, 100, true},            {"Taymyr", 70, 90, true},
            {"Kolyma", 66, 150, true},             {"Chukotka", 67, 170, true},
            {"Chukotka past the date line", 66.5, -176, true},
            {"Alaska", 65, -150, true},            {"North Slope", 69, -140, true},
            {"Nunavut", 62, -100, true},           {"Ellesmere Island", 80, -80, true},
            {"Baffin Island", 70, -72, true},      {"Urals", 61, 60, true},
            {"Antarctica near the pole", -84.5, 90, true},
            {"Antarctica inland", -75, -120, true},
        };
        for (const int zoom : {kWorldZoom, kContinentZoom, kCountryZoom})
            for (const auto& spot : spots)
                QTest::addRow("%s, zoom %d", spot.name, zoom)
                    << spot.lat << spot.lon << zoom << (spot.land ? land : sea) << (spot.land ? sea : land)
                    << kAroundFar;
    }

    // Centred away from the spot, so the pixel comes from the page's edges and
    // scales; a world view keeps to the world, so its spots may lie under names.
    void landAndSeaWhereTheViewPutsThem()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        QFETCH(uint, expected);
        QFETCH(uint, other);
        QFETCH(int, around);
        const double degreesPerPixel = zoom * kDegreesPerZoomUnit;
        const double centreLat = std::clamp(lat - 28 * degreesPerPixel * std::cos(lat * std::numbers::pi / 180), -85.0, 85.0);
        const ReadView v = readView(fetchPage(drawTarget(centreLat, lon + 90 * degreesPerPixel, zoom)));
        const QImage image = fetchImage(v);
        QCOMPARE(image.size(), QSize(400, 300));
        // The spot's longitude as the view counts it, which may be a whole turn on.
        const double viewLon = v.west + std::remainder(lon - v.west - 180, 360.0) + 180;
        const int x = v.lonToPixelX(viewLon);
        const int y = v.latToPixelY(lat);
        const QString found = nearestFill(image, x, y, around, expected, other);
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    void badRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("lat not a number") << QByteArray("/map?rq=draw&lat=abc&long=19&zoom=5000&width=400&height=300")
                                          << 400 << QByteArray("lat 'abc' is not a decimal number\n");
        QTest::newRow("no zoom") << QByteArray("/map?rq=draw&lat=47&long=19&width=400&height=300") << 400
                                 << QByteArray("missing parameter zoom\n");
        QTest::newRow("latitude beyond the pole") << QByteArray("/map?rq=draw&lat=91&long=19&zoom=5&width=4&height=3")
                                                  << 400 << QByteArray("lat '91' is outside -90 ... 90\n");
        QTest::newRow("image too wide") << QByteArray("/image.png?lat=47&long=19&zoom=5000&width=5000&height=300")
                                        << 400 << QByteArray("width '5000' is outside 1 ... 4096\n");
        QTest::newRow("image zoom text") << QByteArray("/image.png?lat=47&long=19&zoom=x&width=400&height=300") << 400
                                         << QByteArray("zoom 'x' is not an integer\n");
        QTest::newRow("unknown request kind") << QByteArray("/map?rq=list&lat=47&long=19&zoom=5&width=4&height=3")
                                              << 400 << QByteArray("unknown request rq='list'\n");
        QTest::newRow("NUL in a value") << QByteArray("/map?rq=draw&lat=47%00junk&long=19&zoom=5000&width=4&height=3")
                                        << 400 << QByteArray("the address holds %00, a NUL byte\n");
        QTest::newRow("NUL in the path") << QByteArray("/image.png%00.txt?lat=47&long=19&zoom=5000&width=4&height=3")
                                         << 400 << QByteArray("the address holds %00, a NUL byte\n");
        QTest::newRow("unknown path") << QByteArray("/tiles/1/2/3.png") << 404 << QByteArray("no such page\n");
        QTest::newRow("path that is a prefix") << QByteArray("/mapx?rq=draw") << 404 << QByteArray("no such page\n");
    }

    void badRequestsAreRefused()
    {
        QFETCH(QByteArray, target);
        const HttpReply r = httpGet(m_server->port(), target);
        QTEST(r.status, "status");
        QTEST(r.body, "reason");
    }

    void oneLogLinePerRequest()
    {
        const QByteArray target = drawTarget(12.5, 34.5, 999);
        QCOMPARE(httpGet(m_server->port(), target).status, 200);
        QCOMPARE(httpGet(m_server->port(), "/nowhere").status, 404);
        QTRY_VERIFY(m_server->log().contains("GET /nowhere 404 "));
        const QByteArray log = m_server->log();
        const qsizetype at = log.indexOf("GET " + target + " 200 ");
        QVERIFY(at >= 0);
        const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
        QVERIFY2(line.endsWith(" ms") && line.contains(" B "), line.constData());
    }
};

QTEST_GUILESS_MAIN(MapServerProtocolTest)
#include "test_mapserver_protocol.moc"
