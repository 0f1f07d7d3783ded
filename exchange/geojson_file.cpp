#include "geojson_file.h"

#include "geographic_range.h"
#include "number_text.h"
#include "points_file_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

const QString kType = QStringLiteral("type");
const QString kFeatures = QStringLiteral("features");
const QString kFeature = QStringLiteral("Feature");
const QString kCollection = QStringLiteral("FeatureCollection");
const QString kGeometry = QStringLiteral("geometry");
const QString kCoordinates = QStringLiteral("coordinates");
const QString kPoint = QStringLiteral("Point");
const QString kProperties = QStringLiteral("properties");
const QString kName = QStringLiteral("name");
const QString kMemo = QStringLiteral("memo");
const QString kDescription = QStringLiteral("description");
// The geometries besides Point that a file may hold; their features are passed over.
const QStringList kOtherGeometries{"MultiPoint", "LineString",   "MultiLineString",
                                   "Polygon",    "MultiPolygon", "GeometryCollection"};

// JSON writes the shortest text that reads back as the same float, so rounding to the
// number text's 15 digits first keeps files as short and exact as the points text.
double fifteenDigits(double x)
{
    return parseDecimal(formatDecimal(x), x);
}

class GeoJsonReader {
public:
    PointList read(const QByteArray& bytes)
    {
        QJsonParseError parse;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
        if (parse.error != QJsonParseError::NoError) {
            const qsizetype offset = std::min<qsizetype>(parse.offset, bytes.size());
            const qint64 line = bytes.left(offset).count('\n') + 1;
            throw PointsFormatError(QStringLiteral("line %1, offset %2").arg(line).arg(offset),
                                     parse.errorString());
        }
        const QJsonObject root = document.object();
        const QString type = root.value(kType).toString();
        if (!document.isObject() || (type != kCollection && type != kFeature))
            throw PointsFormatError(
                QStringLiteral("the document is not a GeoJSON FeatureCollection"));
        if (type == kFeature) {
            readFeature(QJsonValue(root), 1);
        } else {
            const QJsonValue features = root.value(kFeatures);
            if (!features.isArray())
                throw PointsFormatError(
                    QStringLiteral("the FeatureCollection has no \"features\" list"));
            const QJsonArray list = features.toArray();
            for (qsizetype i = 0; i < list.size(); ++i)
                readFeature(list.at(i), i + 1);
        }
        for (const auto& [geometry, count] : m_otherGeometries)
            m_list.ignore(count, geometry + QStringLiteral(" feature"),
                          geometry + QStringLiteral(" features"));
        m_list.ignore(m_withoutGeometry, QStringLiteral("feature without geometry"),
                      QStringLiteral("features without geometry"));
        return std::move(m_list);
    }

private:
    static PointsFormatError errorAt(qsizetype feature, const QString& problem)
    {
        return PointsFormatError(QStringLiteral("feature %1").arg(feature), problem);
    }

    void readFeature(const QJsonValue& value, qsizetype number)
    {
        const QJsonObject feature = value.toObject();
        if (!value.isObject() || feature.value(kType).toString() != kFeature)
            throw errorAt(number, QStringLiteral("not a GeoJSON Feature"));
        const QJsonValue geometry = feature.value(kGeometry);
        if (geometry.isNull() || geometry.isUndefined()) {
            ++m_withoutGeometry;
            return;
        }
        if (!geometry.isObject() || !geometry.toObject().value(kType).isString())
            throw errorAt(number, QStringLiteral("the geometry has no type"));
        const QString type = geometry.toObject().value(kType).toString();
        const QJsonValue coordinates = geometry.toObject().value(kCoordinates);
        if (kOtherGeometries.contains(type)) {
            ++m_otherGeometries[type];
            return;
        }
        if (type != kPoint)
            throw errorAt(
                number,
                QStringLiteral("the geometry type %1 is not GeoJSON").arg(quotedExcerpt(type)));
        // An empty position stands for an empty geometry.
        if (coordinates.isArray() && coordinates.toArray().isEmpty()) {
            ++m_withoutGeometry;
            return;
        }
        const QJsonArray position = coordinates.toArray();
        if (position.size() < 2 || !position.at(0).isDouble() || !position.at(1).isDouble())
            throw errorAt(number, QStringLiteral("the Point's coordinates are not a position"));
        const double lon = position.at(0).toDouble();
        const double lat = position.at(1).toDouble();
        if (const QString problem = geographicRangeProblem(lat, lon); !problem.isEmpty())
            throw errorAt(number, problem);

        const QJsonValue properties = feature.value(kProperties);
        if (!properties.isObject() && !properties.isNull() && !properties.isUndefined())
            throw errorAt(number, QStringLiteral("the properties are not an object"));
        const QJsonObject values = properties.toObject();
        const QString memoKey = values.contains(kMemo) ? kMemo : kDescription;
        m_list.add(text(values, kName, number), text(values, memoKey, number), lat, lon);
    }

    // Numbers become their number text; a missing value or null is the empty text.
    static QString text(const QJsonObject& properties, const QString& key, qsizetype number)
    {
        const QJsonValue value = properties.value(key);
        if (value.isDouble())
            return QString::fromStdString(formatDecimal(value.toDouble()));
        if (value.isNull() || value.isUndefined())
            return QString();
        if (!value.isString())
            throw errorAt(number, QStringLiteral("\"%1\" is not a text").arg(key));
        // JSON escapes can name half a surrogate pair, which no file encoding can hold.
        const QString s = value.toString();
        if (!s.isValidUtf16())
            throw errorAt(number, QStringLiteral("\"%1\" holds half a surrogate pair").arg(key));
        return s;
    }

    PointList m_list;
    std::map<QString, qsizetype> m_otherGeometries;
    qsizetype m_withoutGeometry = 0;
};

} // namespace

QByteArray writeGeoJson(const PointTable& table)
{
    QJsonArray features;
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const PointOfInterest& p = table.slot(i);
        if (const QString problem = geographicRangeProblem(p.lat, p.lon); !problem.isEmpty())
            throw PointsFormatError::atPoint(p, problem);
        const QJsonObject geometry{
            {kType, kPoint},
            {kCoordinates, QJsonArray{fifteenDigits(p.lon), fifteenDigits(p.lat)}}};
        const QJsonObject properties{{kName, p.name}, {kMemo, p.memo}};
        features.append(
            QJsonObject{{kType, kFeature}, {kGeometry, geometry}, {kProperties, properties}});
    }
    const QJsonObject root{{kType, kCollection}, {kFeatures, features}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

PointList readGeoJson(const QByteArray& bytes)
{
    return GeoJsonReader().read(bytes);
}
