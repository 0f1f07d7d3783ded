#include "gpx_file.h"

#include "geographic_range.h"
#include "number_text.h"
#include "points_file_errors.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString kGpxNamespace = QStringLiteral("http://www.topografix.com/GPX/1/1");
const QString kCreator = QStringLiteral("mapclient");

// xsd:decimal has no exponent form. Inside the earth's ranges the number text only uses
// one for magnitudes below 0.0001, so only negative exponents need writing out.
QString plainDecimal(double x)
{
    const std::string text = formatDecimal(x);
    const size_t e = text.find('E');
    if (e == std::string::npos)
        return QString::fromStdString(text);
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    // The text is d1.d2... x 10^exponent.
    const int exponent = std::stoi(text.substr(e + 1));
    std::string out = negative ? "-0." : "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    return QString::fromStdString(out);
}

// The XML 1.0 character range; a surrogate is allowed only as half of a pair.
QString characterXmlCannotCarry(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        const bool allowed =
            c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xFFFE && !QChar::isSurrogate(c));
        if (!allowed)
            return QStringLiteral("U+%1")
                .arg(static_cast<unsigned>(c), 4, 16, QChar(u'0'))
                .toUpper();
    }
    return QString();
}

void checkWritable(const PointOfInterest& p)
{
    if (const QString problem = geographicRangeProblem(p.lat, p.lon); !problem.isEmpty())
        throw PointsFormatError::atPoint(p, problem);
    for (const auto& [field, text] :
         {std::pair{QStringLiteral("name"), p.name}, std::pair{QStringLiteral("memo"), p.memo}})
        if (const QString c = characterXmlCannotCarry(text); !c.isEmpty())
            throw PointsFormatError::atPoint(
                p, QStringLiteral("its %1 holds the character %2, which GPX cannot carry")
                       .arg(field, c));
}

class GpxReader {
public:
    explicit GpxReader(const QByteArray& bytes) : m_xml(bytes) {}

    PointList read()
    {
        if (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"gpx")
                throw PointsFormatError::atLine(
                    m_xml.lineNumber(),
                    QStringLiteral("the document is <%1>, not <gpx>").arg(m_xml.qualifiedName()));
            // Child elements count only in the document's own namespace, so extensions
            // that reuse the names stay out.
            m_namespace = m_xml.namespaceUri().toString();
            readRoot();
        }
        // What follows the root must be well-formed too.
        while (!m_xml.atEnd())
            m_xml.readNext();
        if (m_xml.hasError())
            throw PointsFormatError::atLine(m_xml.lineNumber(), m_xml.errorString());
        return std::move(m_list);
    }

private:
    bool isGpx(QStringView name) const
    {
        return m_xml.name() == name && m_xml.namespaceUri() == m_namespace;
    }

    void readRoot()
    {
        qsizetype tracks = 0;
        qsizetype routes = 0;
        while (m_xml.readNextStartElement()) {
            if (isGpx(u"wpt")) {
                readWaypoint();
                continue;
            }
            if (isGpx(u"trk"))
                ++tracks;
            else if (isGpx(u"rte"))
                ++routes;
            m_xml.skipCurrentElement();
        }
        m_list.ignore(tracks, QStringLiteral("track"), QStringLiteral("tracks"));
        m_list.ignore(routes, QStringLiteral("route"), QStringLiteral("routes"));
    }

    double coordinate(const QString& attribute)
    {
        const qint64 line = m_xml.lineNumber();
        const QXmlStreamAttributes attributes = m_xml.attributes();
        if (!attributes.hasAttribute(attribute))
            throw PointsFormatError::atLine(
                line, QStringLiteral("the waypoint has no %1 attribute").arg(attribute));
        return readCoordinate(attributes.value(attribute).toString(), line,
                              QStringLiteral("the waypoint's ") + attribute);
    }

    void readWaypoint()
    {
        const qint64 line = m_xml.lineNumber();
        const double lat = coordinate(QStringLiteral("lat"));
        const double lon = coordinate(QStringLiteral("lon"));
        if (const QString problem = geographicRangeProblem(lat, lon); !problem.isEmpty())
            throw PointsFormatError::atLine(line, QStringLiteral("the waypoint's ") + problem);
        QString name;
        QString memo;
        while (m_xml.readNextStartElement()) {
            if (isGpx(u"name"))
                name = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            else if (isGpx(u"desc"))
                memo = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            else
                m_xml.skipCurrentElement();
        }
        m_list.add(name, memo, lat, lon);
    }

    QXmlStreamReader m_xml;
    QString m_namespace;
    PointList m_list;
};

} // namespace

QByteArray writeGpx(const PointTable& table)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(kGpxNamespace);
    xml.writeStartElement(kGpxNamespace, QStringLiteral("gpx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), kCreator);
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const PointOfInterest& p = table.slot(i);
        checkWritable(p);
        xml.writeStartElement(kGpxNamespace, QStringLiteral("wpt"));
        xml.writeAttribute(QStringLiteral("lat"), plainDecimal(p.lat));
        xml.writeAttribute(QStringLiteral("lon"), plainDecimal(p.lon));
        if (!p.name.isEmpty())
            xml.writeTextElement(kGpxNamespace, QStringLiteral("name"), p.name);
        if (!p.memo.isEmpty())
            xml.writeTextElement(kGpxNamespace, QStringLiteral("desc"), p.memo);
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return bytes;
}

PointList readGpx(const QByteArray& bytes)
{
    return GpxReader(bytes).read();
}
