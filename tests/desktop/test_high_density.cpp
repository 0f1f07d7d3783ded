// The map area at device pixel ratio 2 (the test runs with QT_SCALE_FACTOR=2): markers
// keep their logical geometry with no blended pixels, and the map image is enlarged
// once, by whole pixels.
#include "number_text.h"
#include "window_fixture.h"

#include <QBuffer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

constexpr qreal kRatio = 2;
const QRgb kMapColour = qRgb(40, 120, 200);
const QRgb kMarker = qRgb(255, 255, 0);
const QRgb kSelectedMarker = qRgb(255, 0, 0);
const QRgb kOutline = qRgb(0, 0, 0);
// A marker centred on logical pixel (x, y) covers logical x-5 ... x+4.
constexpr int kMarkerBefore = 5;
// With the centre pixel that makes ten logical pixels, or twenty device pixels, in each direction.
constexpr int kMarkerAfter = 4;

std::string pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Colours compared without their alpha byte.
QRgb rgb(QRgb c)
{
    return c & 0xFFFFFF;
}

// Direct neighbours always differ, so smoothing or a shift by one logical pixel changes the
// colours found.
QRgb checker(int x, int y)
{
    return (x + y) % 2 ? qRgb(230, 220, 180) : qRgb(20, 60, 110);
}

QImage checkerImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, checker(x, y));
    return image;
}

// The map area of the window as the screen shows it, in device pixels.
QImage grabMapArea(MainWindow& form)
{
    // The rectangle is given in logical pixels, but the pixmap comes back scaled by the ratio: 400
    // x 300 becomes 800 x 600.
    return form.grab(form.mapImage->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The same area painted at one device pixel per logical pixel.
QImage renderLogical(MainWindow& form)
{
    const QRect area = form.mapImage->geometry();
    QImage image(area.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    // The top left corner of the region lands on the image's origin, so pixel (0, 0) is the map
    // area's corner and not the window's.
    form.render(&image, QPoint(), QRegion(area));
    return image;
}

QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(rgb(c), 6, 16, QLatin1Char('0'));
}

} // namespace

class TestHighDensity : public QObject {
    Q_OBJECT

private slots:
    void windowRunsAtRatioTwo();
    void markerIsCrisp_data();
    void markerIsCrisp();
    void mapImageIsEnlargedOnceWithoutBlur();
};

void TestHighDensity::windowRunsAtRatioTwo()
{
    WindowFixture f;
    // kRatio is a qreal because QCOMPARE wants both sides to have the same type.
    QCOMPARE(f.form->devicePixelRatio(), kRatio);
    // The layout stays in logical pixels.
    QCOMPARE(f.form->mapImage->geometry(), QRect(24, 208, 400, 300));
    QCOMPARE(grabMapArea(*f.form).size(), QSize(800, 600));
}

void TestHighDensity::markerIsCrisp_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("hovered");

    QTest::newRow("inside") << QPoint(100, 80) << false;
    QTest::newRow("odd position") << QPoint(151, 77) << false;
    QTest::newRow("selected by hover") << QPoint(250, 150) << true;
    // The marker spans logical x -3 to 6 here, of which 0 to 6 stays visible, device columns 0 to
    // 13.
    QTest::newRow("cut by the left and top edges") << QPoint(2, 3) << false;
    QTest::newRow("cut by the right edge") << QPoint(398, 120) << false;
}

void TestHighDensity::markerIsCrisp()
{
    QFETCH(QPoint, at);
    QFETCH(bool, hovered);

    WindowFixture f;
    // A map of one colour leaves three legal colours in the picture: map, fill and outline.
    // Anything else is a blend.
    f.serveMap(PageView{}, kMapColour);
    QVERIFY(f.query());
    QVERIFY(f.watcher.boxes.empty());
    const MapView& view = f.form->mapView();
    // The coordinates are worked back from the wanted pixel, latitude from y and longitude from x,
    // so that the import puts the marker on `at`.
    f.form->pointsStreamMemo->setPlainText(
        QStringLiteral("Name;Lat;Long;Memo\r\nP;%1;%2;")
            .arg(QString::fromStdString(formatDecimal(view.pixelToLat(at.y()))),
                 QString::fromStdString(formatDecimal(view.pixelToLon(at.x())))));
    f.form->importButton->click();
    QVERIFY(f.form->points().inUse(1));
    f.form->mapOverlay->repaint();
    if (hovered) {
        // A move with no button held is a hover; the check below confirms that it selected the
        // imported point before the red fill is expected.
        sendMouse(f.form->mapOverlay, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
        QCOMPARE(f.form->selectedPoint(), 1);
    }
    const QRgb fill = hovered ? kSelectedMarker : kMarker;

    const QImage shot = grabMapArea(*f.form);
    QCOMPARE(shot.size(), QSize(800, 600));
    const QImage logical = renderLogical(*f.form);

    // Starts null and grows to the bounding box of the pixels that differ from the map.
    QRect marked;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = rgb(shot.pixel(x, y));
            if (c != rgb(kMapColour) && c != rgb(fill) && c != rgb(kOutline))
                QFAIL(qPrintable(QStringLiteral("device pixel (%1, %2) is %3, a blend")
                                     .arg(x).arg(y).arg(hex(c))));
            // Each logical pixel shows as a 2 x 2 block of its own colour.
            if (c != rgb(logical.pixel(x / 2, y / 2)))
                QFAIL(qPrintable(QStringLiteral("device pixel (%1, %2) is %3, logical (%4, %5) %6")
                                     .arg(x).arg(y).arg(hex(c)).arg(x / 2).arg(y / 2)
                                     .arg(hex(logical.pixel(x / 2, y / 2)))));
            if (c != rgb(kMapColour))
                marked |= QRect(x, y, 1, 1);
        }
    }
    // Both corners are inclusive. For x = 100 the marker runs from 200 - 10 = 190 to 200 + 8 + 1 =
    // 209; the extra 1 is the second device pixel of the last logical one. Intersecting with the
    // picture cuts markers at the edge.
    const QRect expected =
        QRect(QPoint(2 * at.x() - 2 * kMarkerBefore, 2 * at.y() - 2 * kMarkerBefore),
              QPoint(2 * at.x() + 2 * kMarkerAfter + 1, 2 * at.y() + 2 * kMarkerAfter + 1))
            .intersected(shot.rect());
    QCOMPARE(marked, expected);
    // The bounding box alone would also match a hollow outline, so the centre must show the fill.
    QCOMPARE(rgb(shot.pixel(2 * at.x(), 2 * at.y())), rgb(fill));
}

void TestHighDensity::mapImageIsEnlargedOnceWithoutBlur()
{
    WindowFixture f;
    f.serveMap();
    // Set after serveMap, which routes a one-colour image to the same path, and before the query
    // fetches it.
    f.server.route("/image.png", ScriptedResponse::ok(pngOf(checkerImage(400, 300)), "image/png"));
    QVERIFY(f.query());
    QVERIFY(f.watcher.boxes.empty());

    const QImage shot = grabMapArea(*f.form);
    QCOMPARE(shot.size(), QSize(800, 600));
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Integer division maps device pixels 0 and 1 to image pixel 0, and 2 and 3 to pixel
            // 1. Enlarging twice would give 4 x 4 blocks and fail at device pixel (2, 0).
            const QRgb expected = checker(x / 2, y / 2);
            if (rgb(shot.pixel(x, y)) != rgb(expected))
                QFAIL(qPrintable(QStringLiteral("device pixel (%1, %2) is %3, expected %4")
                                     .arg(x).arg(y).arg(hex(shot.pixel(x, y)))
                                     .arg(hex(expected))));
        }
    }
}

// Widgets need a QApplication, which this macro creates before running the slots.
QTEST_MAIN(TestHighDensity)
#include "test_high_density.moc"
