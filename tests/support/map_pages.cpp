/*
 * Builds test content in memory: pages with script variables or a redirect, and PNG pictures. Each
 * function stands alone and returns its bytes as a std::string.
 */
#include "map_pages.h"

#include <QBuffer>
#include <QImage>

// Values go in unescaped. The numeric ones have no quotes around them, so the script sees numbers,
// while a quote inside retriever or imageName would end its string early.
std::string mapPage(const PageView& view)
{
    return "<html><head><script>\n"
           "var cLat = " +
           view.centreLat +
           ";\n"
           "var cLong = " +
           view.centreLon +
           ";\n"
           "var ZoomCurrent = " +
           view.zoomCurrent +
           ";\n"
           "var ZoomOut = " +
           view.zoomOut +
           ";\n"
           "var Retriever = \"" +
           view.retriever +
           "\";\n"
           "var imagename = \"" +
           view.imageName +
           "\";\n"
           "var cWest = " +
           view.west +
           ";\n"
           "var cNorth = " +
           view.north +
           ";\n"
           "var ScaleLat = " +
           view.scaleLat +
           ";\n"
           "var ScaleLong = " +
           view.scaleLon +
           ";\n"
           "</script></head><body><img src=\"" +
           view.imageName + "\"></body></html>\n";
}

std::string startPage(const std::string& path)
{
    return "<html><script>window.location.href = \"" + path + "\";</script></html>";
}

std::string pngBytes(int width, int height, QRgb colour)
{
    // This format ignores alpha, so the picture is opaque whatever alpha colour carries.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Copies by length, so zero bytes inside the PNG survive.
    return bytes.toStdString();
}
