#include "map_colours.h"
#include "map_renderer.h"
#include "mapserver_process.h"

#include <QTest>

#include <memory>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
// The rivers are generalised and quantized to 0.036 by 0.018 degrees: at country scale
// the line may lie a few pixels from the river's bed.
constexpr int kRiverSearchPixels = 6;
// A blend rounds each channel: well within these of the mix it stands for.
constexpr double kMixTolerance = 0.03;
constexpr double kBlueTolerance = 2;

// How much of a river hairline over land the pixel shows, or -1 when it is no such
// mix: red and green fall in step from the land's towards the river's, and blue
// rises as the river's does (coasts, borders and the graticule all lower it).
double riverShare(QRgb pixel)
{
    const auto channel = [](uint32_t rgb, int shift) { return static_cast<double>((rgb >> shift) & 0xFF); };
    const double red = (channel(kLandRgb, 16) - qRed(pixel)) / (channel(kLandRgb, 16) - channel(kRiverRgb, 16));
    const double green = (channel(kLandRgb, 8) - qGreen(pixel)) / (channel(kLandRgb, 8) - channel(kRiverRgb, 8));
    const double share = (red + green) / 2;
    const double blue = channel(kLandRgb, 0) + share * (channel(kRiverRgb, 0) - channel(kLandRgb, 0));
    if (qAbs(red - green) > kMixTolerance || qAbs(qBlue(pixel) - blue) > kBlueTolerance)
        return -1;
    return share;
}

double mostRiverNear(const QImage& image, int x, int y, int radius)
{
    double most = -1;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (image.rect().contains(x + dx, y + dy))
                most = std::max(most, riverShare(image.pixel(x + dx, y + dy)));
    return most;
}

} // namespace

class WaterPicturesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PreparedMap> m_map;
    std::unique_ptr<Places> m_noPlaces; // no labels over the water

private slots:
    void initTestCase()
    {
        skipProgramWithoutMapData();
        // The water as the service draws it, from the prepared map.
        m_map = std::make_unique<PreparedMap>(MAPSERVER_DATA_DIR "/world.mapdata");
        m_noPlaces = std::make_unique<Places>(Places::parse(""));
    }

    // What a view shows at a spot: the sea's colour on a lake, the land's beside it,
    // a river's blue near a river where rivers matter, and no river where they do not.
    void waterWhereItMatters_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<double>("spotLat");
        QTest::addColumn<double>("spotLon");
        QTest::addColumn<QString>("shows");
        constexpr int continent = 100000, country = 5000, region = 1000;
        QTest::newRow("Balaton, country") << 47.0 << 18.0 << country << 46.83 << 17.72 << "lake";
        QTest::newRow("north of Balaton, country") << 47.0 << 18.0 << country << 47.06 << 17.72 << "land";
        QTest::newRow("Lake Superior, continent") << 45.0 << -90.0 << continent << 47.7 << -87.5 << "lake";
        QTest::newRow("Lake Michigan, continent") << 45.0 << -90.0 << continent << 43.5 << -87.0 << "lake";
        QTest::newRow("south of Superior, continent") << 45.0 << -90.0 << continent << 46.0 << -88.5 << "land";
        QTest::newRow("Lake Victoria, continent") << 0.0 << 33.0 << continent << -1.8 << 33.0 << "lake";
        QTest::newRow("east of Victoria, continent") << 0.0 << 33.0 << continent << -1.0 << 35.5 << "land";
        QTest::newRow("Danube below Budapest, country") << 47.0 << 19.0 << country << 47.2 << 18.93 << "river";
        QTest::newRow("beside the Danube, country") << 47.0 << 19.0 << country << 47.2 << 19.2 << "land";
        QTest::newRow("Mississippi at Memphis, continent") << 40.0 << -90.0 << continent << 35.15 << -90.07 << "river";
        QTest::newRow("Amazon, world") << 0.0 << -60.0 << kMaxZoom << -2.5 << -60.0 << "no river";
        QTest::newRow("Budapest, region") << 47.5 << 19.05 << region << 47.45 << 19.045 << "no river";
    }

    void waterWhereItMatters()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        QFETCH(double, spotLat);
        QFETCH(double, spotLon);
        QFETCH(QString, shows);
        const ViewFrame view = makeViewFrame(lat, lon, zoom, kWidth, kHeight);
        const QImage image = MapRenderer(*m_map, *m_noPlaces).render(view);
        const int x = static_cast<int>(std::floor(view.longToX(spotLon)));
        const int y = static_cast<int>(std::floor(view.latToY(spotLat)));
        QVERIFY2(image.rect().contains(x, y), "the spot lies outside the view");
        const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
        const QString seen = QString::number(pixel, 16);
        if (shows == "lake") {
            QVERIFY2(pixel == kSeaRgb, qPrintable(seen));
        } else if (shows == "land") {
            QVERIFY2(pixel == kLandRgb, qPrintable(seen));
        } else if (shows == "river") {
            QVERIFY2(mostRiverNear(image, x, y, kRiverSearchPixels) >= 0.5, qPrintable(seen));
        } else {
            QVERIFY2(mostRiverNear(image, x, y, kRiverSearchPixels) < 0.5, qPrintable(seen));
        }
    }
};

QTEST_MAIN(WaterPicturesTest)
#include "test_water_pictures.moc"
