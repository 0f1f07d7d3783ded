/*
 * Generates a start page, a map page and one PNG at construction and hands them to a scripted
 * server as fixed answers, so no drawing happens while requests are served.
 */
#include "stand_in_service.h"

#include "window_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {

// Coast-like lines, dots and labels, so the PNG is about as large as a rendered map.
std::string mapLikePng()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(qRgb(170, 211, 223));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fixed seed gives the same sequence of numbers in each run.
    QRandomGenerator random(20240601);
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QPen(QColor(random.bounded(256), random.bounded(256), random.bounded(256)),
                            1 + random.bounded(3)));
        QPolygon line;
        for (int p = 0; p < 12; ++p)
            line << QPoint(random.bounded(400), random.bounded(300));
        painter.drawPolyline(line);
    }
    for (int i = 0; i < 40; ++i)
        painter.drawText(random.bounded(380), random.bounded(290), QStringLiteral("Place %1").arg(i));
    // Painting must be over before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

StandInService::StandInService()
{
    PageView view;
    // The path of this target has to stay the /image.png route below, or the page would point to
    // an image without an answer.
    view.imageName = "/image.png?lat=47.5&long=19.5";
    m_server.route("/", ScriptedResponse::ok(startPage("/map?rq=draw&lat=47.5&long=19.5&zoom=400")));
    m_server.route("/map", ScriptedResponse::ok(mapPage(view)));
    m_server.route("/image.png", ScriptedResponse::ok(mapLikePng(), "image/png"));
}
