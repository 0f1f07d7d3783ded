#include "gpx_file.h"

#include "geographic_range.h"
#include "plain_decimal.h"
#include "points_file_errors.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <vector>

namespace {

const QString kGpxNamespace = QStringLiteral("http://www.topografix.com/GPX/1/1");
const QString kCreator = QStringLiteral("mapclient");
// The XML reader keeps every open element: a file nesting millions deep would take
// gigabytes. Waypoints sit at depth 2 and files from other programs stay within a dozen.
constexpr int kDeepestNesting = 256;
// The schema takes longitudes from -180 up to, but not including, 180.
const QString kAntimeridian = QStringLiteral("180");

// +180 and -180 are the same meridian; only the second is a valid GPX longitude. Told by
// the text, as a longitude just short of 180 is written as 180 too.
QString gpxLongitude(double lon)
{
    const QString text = plainDecimal(lon);
    return text == kAntimeridian ? u'-' + text : text;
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

// Passes a document's bytes to the XML reader and decodes them all once more, as the
// reader decodes a document given whole before it reads past the start: bytes that do not
// decode anywhere in it are its first fault, however late they come.
class EncodingCheck : public QIODevice {
public:
    explicit EncodingCheck(QIODevice& input) : m_input(input)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    // The document starts: it is decoded as it declares, else as its first bytes tell.
    void start(QStringView declaredEncoding)
    {
        const auto detected = QStringDecoder::encodingForData(m_head, u'<');
        m_decoder = declaredEncoding.isEmpty()
                        ? QStringDecoder(detected.value_or(QStringDecoder::Utf8))
                        : QStringDecoder(declaredEncoding.toUtf8().constData());
        decode(m_head);
        m_head.clear();
        m_keepingHead = false;
    }
    // Reads the bytes the XML reader left, only to decode them.
    void readRest()
    {
        m_keepingHead = false;
        m_head.clear();
        std::array<char, 64 * 1024> chunk;
        while (read(chunk.data(), chunk.size()) > 0) {
        }
    }
    bool failed() const { return m_decoder.isValid() && m_decoder.hasError(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = m_input.read(data, maxSize);
        if (got > 0 && m_decoder.isValid())
            decode(QByteArrayView(data, got));
        else if (got > 0 && m_keepingHead)
            m_head.append(data, got);
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Only for the decoder's verdict; the text is the XML reader's business.
    void decode(QByteArrayView bytes)
    {
        m_text.resize(static_cast<size_t>(m_decoder.requiredSpace(bytes.size())));
        m_decoder.appendToBuffer(m_text.data(), bytes);
    }

    QIODevice& m_input;
    // The bytes before the start, which tell the encoding.
    QByteArray m_head;
    bool m_keepingHead = true;
    QStringDecoder m_decoder;
    std::vector<QChar> m_text;
};

class GpxReader {
public:
    explicit GpxReader(QIODevice& input) : m_check(input), m_xml(&m_check) {}

    PointList read()
    {
        try {
            readDocument();
        } catch (const PointsFormatError&) {
            m_check.readRest();
            throwIfNotDecoded();
            throw;
        }
        throwIfNotDecoded();
        return std::move(m_list);
    }

private:
    void readDocument()
    {
        if (m_xml.readNext() == QXmlStreamReader::StartDocument) {
            m_check.start(m_xml.documentEncoding());
            m_startLine = m_xml.lineNumber();
            if (m_xml.readNextStartElement()) {
                if (m_xml.name() != u"gpx")
                    throw PointsFormatError::atLine(
                        m_xml.lineNumber(), QStringLiteral("the document is <%1>, not <gpx>")
                                                .arg(m_xml.qualifiedName()));
                // Child elements count only in the document's own namespace, so extensions
                // that reuse the names stay out.
                m_namespace = m_xml.namespaceUri().toString();
                readRoot();
            }
        }
        // What follows the root must be well-formed too.
        while (!m_xml.atEnd())
            m_xml.readNext();
        if (m_xml.hasError())
            throw PointsFormatError::atLine(m_xml.lineNumber(), m_xml.errorString());
    }

    // With the XML reader's words, where it would have found the fault.
    void throwIfNotDecoded() const
    {
        if (m_check.failed())
            throw PointsFormatError::atLine(
                m_startLine, QCoreApplication::translate(
                                 "QXmlStream", "Encountered incorrectly encoded content."));
    }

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
            skipElement(2);
        }
        m_list.ignore(tracks, QStringLiteral("track"), QStringLiteral("tracks"));
        m_list.ignore(routes, QStringLiteral("route"), QStringLiteral("routes"));
    }

    // Reads past the element just started at depth (the root's is 1), as
    // QXmlStreamReader::skipCurrentElement does, refusing nesting beyond the limit.
    void skipElement(int depth)
    {
        for (int open = 1; open > 0;) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (depth + open++ > kDeepestNesting)
                    throw PointsFormatError::atLine(
                        m_xml.lineNumber(),
                        QStringLiteral("the elements nest deeper than %1").arg(kDeepestNesting));
                break;
            case QXmlStreamReader::EndElement:
                --open;
                break;
            case QXmlStreamReader::Invalid:
                return;
            default:
                break;
            }
        }
    }

    double coordinate(const QXmlStreamAttributes& attributes, const QString& attribute)
    {
        const qint64 line = m_xml.lineNumber();
        if (!attributes.hasAttribute(attribute))
            throw PointsFormatError::atLine(
                line, QStringLiteral("the waypoint has no %1 attribute").arg(attribute));
        return readCoordinate(attributes.value(attribute).toString(), line,
                              QStringLiteral("the waypoint's ") + attribute);
    }

    void readWaypoint()
    {
        const qint64 line = m_xml.lineNumber();
        const QXmlStreamAttributes attributes = m_xml.attributes();
        const double lat = coordinate(attributes, QStringLiteral("lat"));
        const double lon = coordinate(attributes, QStringLiteral("lon"));
        if (const QString problem = geographicRangeProblem(lat, lon); !problem.isEmpty())
            throw PointsFormatError::atLine(line, QStringLiteral("the waypoint's ") + problem);
        QString name;
        QString comment;
        QString description;
        while (m_xml.readNextStartElement()) {
            if (isGpx(u"name"))
                name = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            else if (isGpx(u"cmt"))
                comment = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            else if (isGpx(u"desc"))
                description = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            else
                skipElement(3);
        }
        m_list.add(name, memoOf(comment, description), lat, lon);
    }

    EncodingCheck m_check;
    QXmlStreamReader m_xml;
    qint64 m_startLine = 0;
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
        xml.writeAttribute(QStringLiteral("lon"), gpxLongitude(p.lon));
        if (!p.name.isEmpty())
            xml.writeTextElement(kGpxNamespace, QStringLiteral("name"), p.name);
        if (!p.memo.isEmpty())
            xml.writeTextElement(kGpxNamespace, QStringLiteral("desc"), p.memo);
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return bytes;
}

PointList readGpx(QIODevice& input)
{
    return GpxReader(input).read();
}
