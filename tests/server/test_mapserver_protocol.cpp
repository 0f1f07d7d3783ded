#include "draw_address.h"
#include "map_colours.h"
#include "map_view.h"
#include "mapserver_process.h"
#include "number_text.h"
#include "page_values.h"
#include "png_loader.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double kDegreesPerZoomUnit = 1.0 / 1048576;
// Pixels looked at around a spot, each way.
constexpr int kAround = 4;

// The view as the client reads it from a page.
MapView ReadView(const std::string& page)
{
    MapView v;
    v.zoomOut = pageInt(page, PageKey::zoomOut);
    v.zoomCurrent = pageInt(page, PageKey::zoomCurrent);
    v.retriever = pageValue(page, PageKey::retriever);
    v.imageName = pageValue(page, PageKey::imageName);
    v.centreLat = pageFloat(page, PageKey::centreLat);
    v.centreLon = pageFloat(page, PageKey::centreLon);
    v.west = pageFloat(page, PageKey::west);
    v.north = pageFloat(page, PageKey::north);
    v.scaleLat = pageFloat(page, PageKey::scaleLat);
    v.scaleLon = pageFloat(page, PageKey::scaleLon);
    return v;
}

QByteArray DrawTarget(double lat, double lon, int zoom, int width = 400, int height = 300)
{
    return ("/map?rq=draw&lat=" + formatDecimal(lat) + "&long=" + formatDecimal(lon) + "&zoom=" +
            formatInteger(zoom) + "&width=" + formatInteger(width) + "&height=" + formatInteger(height))
        .c_str();
}

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

} // namespace

class MapServerProtocolTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MapServerProcess> m_server;

    std::string Page(const QByteArray& target)
    {
        const HttpReply r = HttpGet(m_server->Port(), target);
        if (r.status != 200)
            qWarning() << target << r.status << r.body;
        return r.body.toStdString();
    }

    // The image of a view, through the client's own file and PNG decoder.
    QImage Image(const MapView& view)
    {
        const HttpReply r = HttpGet(m_server->Port(), QByteArray::fromStdString(view.imageName));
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
        if (!MapDataInstalled())
            QSKIP("map data is not installed in " MAPSERVER_DATA_DIR ": run scripts/fetch-map-data.sh");
        m_server = std::make_unique<MapServerProcess>();
        QVERIFY2(m_server->Start(), m_server->Output().constData());
    }

    void startPageLeadsToTheDefaultView()
    {
        const std::string start = Page("/");
        const std::string path = pageValue(start, PageKey::startPage);
        QVERIFY2(path.starts_with("/map?"), path.c_str());
        const MapView v = ReadView(Page(QByteArray::fromStdString(path)));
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
        QTest::newRow("central Hungary") << 47.62 << 19.85 << 5000;
        QTest::newRow("street scale") << 47.4979 << 19.0402 << 20;
        QTest::newRow("southern hemisphere, west") << -33.8688 << -70.6693 << 777;
        QTest::newRow("many digits") << 51.123456789012 << -0.123456789012 << 123457;
        QTest::newRow("world scale") << 10.0 << 170.0 << 400000;
    }

    void everyVariableIsPresentAndConsistent()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        const std::string page = Page(DrawTarget(lat, lon, zoom));
        for (const std::string_view key : {PageKey::centreLat, PageKey::centreLon, PageKey::zoomCurrent, PageKey::zoomOut,
                                           PageKey::retriever, PageKey::imageName, PageKey::west, PageKey::north,
                                           PageKey::scaleLat, PageKey::scaleLon})
            QVERIFY2(page.find(key) != std::string::npos && !pageValue(page, key).empty(), key.data());

        const MapView v = ReadView(page);
        // A draw request answers with that centre and zoom.
        QCOMPARE(v.centreLat, lat);
        QCOMPARE(v.centreLon, lon);
        QCOMPARE(v.zoomCurrent, zoom);
        QVERIFY(v.zoomOut > v.zoomCurrent || v.zoomCurrent == 400000);
        QVERIFY(v.zoomOut >= v.zoomCurrent);
        QVERIFY(Near(v.scaleLon, zoom * kDegreesPerZoomUnit, 1e-15 * zoom));
        QVERIFY(Near(v.scaleLat, -v.scaleLon * std::cos(v.centreLat * std::numbers::pi / 180), 1e-14));
        // The centre pixel shows the centre: a click there re-requests the same view.
        QVERIFY(Near(v.pixelToLon(200), v.centreLon, 1e-9));
        QVERIFY(Near(v.pixelToLat(150), v.centreLat, 1e-9));
        QVERIFY(v.retriever.ends_with("?") || v.retriever.ends_with("&"));
        QVERIFY(v.imageName.starts_with("/"));

        // The client's own draw address for this view leads back to the very same page.
        const std::string base = m_server->Base().toStdString();
        const std::string address = buildDrawAddress(base, v);
        QVERIFY(address.starts_with(base + "/"));
        QCOMPARE(Page(QByteArray::fromStdString(address.substr(base.size()))), page);
    }

    void clickReCentresOnTheClickedPixel()
    {
        MapView v = ReadView(Page(DrawTarget(47.62, 19.85, 5000)));
        v.centreLat = v.pixelToLat(37);
        v.centreLon = v.pixelToLon(311);
        const std::string base = m_server->Base().toStdString();
        const MapView next = ReadView(Page(QByteArray::fromStdString(buildDrawAddress(base, v).substr(base.size()))));
        QCOMPARE(next.centreLat, v.centreLat);
        QCOMPARE(next.centreLon, v.centreLon);
        QCOMPARE(next.zoomCurrent, v.zoomCurrent);
        QCOMPARE(next.pixelToLon(200), v.centreLon);
    }

    void outOfRangeViewsAreClamped()
    {
        const MapView v = ReadView(Page(DrawTarget(89, 200, 5)));
        QCOMPARE(v.centreLat, 85.0);
        QCOMPARE(v.centreLon, -160.0);
        QCOMPARE(v.zoomCurrent, 20);
        const MapView out = ReadView(Page(DrawTarget(0, 0, 99999999)));
        QCOMPARE(out.zoomCurrent, 400000);
        QCOMPARE(out.zoomOut, 400000);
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
        const MapView v = ReadView(Page(DrawTarget(47.62, 19.85, 5000, width, height)));
        const QImage image = Image(v);
        QCOMPARE(image.size(), QSize(width, height));
    }

    void landAndSeaWhereTheViewPutsThem_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<uint>("expected");
        QTest::addColumn<uint>("other");
        QTest::newRow("Budapest, country scale") << 47.4979 << 19.0402 << 5000 << uint(kLandRgb) << uint(kSeaRgb);
        QTest::newRow("Budapest, continent scale") << 47.4979 << 19.0402 << 40000 << uint(kLandRgb) << uint(kSeaRgb);
        QTest::newRow("Adriatic, country scale") << 43.5 << 15.0 << 5000 << uint(kSeaRgb) << uint(kLandRgb);
        QTest::newRow("Adriatic, continent scale") << 43.5 << 15.0 << 40000 << uint(kSeaRgb) << uint(kLandRgb);
    }

    // Centred away from the spot, so the pixel comes from the page's edges and scales.
    void landAndSeaWhereTheViewPutsThem()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        QFETCH(uint, expected);
        QFETCH(uint, other);
        const double degreesPerPixel = zoom * kDegreesPerZoomUnit;
        const MapView v = ReadView(Page(DrawTarget(lat - 40 * degreesPerPixel * 0.7, lon + 90 * degreesPerPixel, zoom)));
        const QImage image = Image(v);
        QCOMPARE(image.size(), QSize(400, 300));
        const int x = v.lonToPixelX(lon);
        const int y = v.latToPixelY(lat);
        QVERIFY(x >= kAround && x < 400 - kAround && y >= kAround && y < 300 - kAround);
        // A place's dot and name may cover the spot itself; the fill around it must be
        // the one colour, never the other.
        int seen = 0;
        for (int dy = -kAround; dy <= kAround; ++dy)
            for (int dx = -kAround; dx <= kAround; ++dx) {
                const uint rgb = image.pixel(x + dx, y + dy) & 0xFFFFFF;
                QVERIFY2(rgb != other, qPrintable(QString("pixel %1,%2 is %3").arg(x + dx).arg(y + dy).arg(rgb, 6, 16)));
                seen += rgb == expected;
            }
        QVERIFY(seen > 0);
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
        QTest::newRow("unknown path") << QByteArray("/tiles/1/2/3.png") << 404 << QByteArray("no such page\n");
        QTest::newRow("path that is a prefix") << QByteArray("/mapx?rq=draw") << 404 << QByteArray("no such page\n");
    }

    void badRequestsAreRefused()
    {
        QFETCH(QByteArray, target);
        const HttpReply r = HttpGet(m_server->Port(), target);
        QTEST(r.status, "status");
        QTEST(r.body, "reason");
    }

    void oneLogLinePerRequest()
    {
        const QByteArray target = DrawTarget(12.5, 34.5, 999);
        QCOMPARE(HttpGet(m_server->Port(), target).status, 200);
        QCOMPARE(HttpGet(m_server->Port(), "/nowhere").status, 404);
        QTRY_VERIFY(m_server->Log().contains("GET /nowhere 404 "));
        const QByteArray log = m_server->Log();
        const qsizetype at = log.indexOf("GET " + target + " 200 ");
        QVERIFY(at >= 0);
        const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
        QVERIFY2(line.endsWith(" ms") && line.contains(" B "), line.constData());
    }
};

QTEST_GUILESS_MAIN(MapServerProtocolTest)
#include "test_mapserver_protocol.moc"
