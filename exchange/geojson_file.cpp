#include "geojson_file.h"

#include "geographic_range.h"
#include "json_stream.h"
#include "number_text.h"
#include "point_list.h"
#include "points_file_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>

namespace {

const QString kType = QStringLiteral("type");
const QString kFeatures = QStringLiteral("features");
const QString kFeature = QStringLiteral("Feature");
const QString kCollection = QStringLiteral("FeatureCollection");
const QString kGeometry = QStringLiteral("geometry");
const QString kCoordinates = QStringLiteral("coordinates");
const QString kPoint = QStringLiteral("Point");
const QString kMultiPoint = QStringLiteral("MultiPoint");
const QString kProperties = QStringLiteral("properties");
// What this program writes, the key most readers take as the description.
const QString kName = QStringLiteral("name");
const QString kDescription = QStringLiteral("description");
// The keys other programs keep the texts under, in any case, the preferred first: "NAME"
// from shapefiles, "title" from feeds, "desc" and "cmt" from GPX converted.
const QString kMemo = QStringLiteral("memo");
const QStringList kNameKeys{kName, "title"};
const QStringList kDescriptionKeys{kDescription, "desc"};
const QString kComment = QStringLiteral("cmt");
// The geometries besides Point that a file may hold; their features are passed over.
const QStringList kOtherGeometries{kMultiPoint, "LineString",   "MultiLineString",
                                   "Polygon",   "MultiPolygon", "GeometryCollection"};

// JSON writes the shortest text that reads back as the same float, so rounding to the
// number text's 15 digits first keeps files as short and exact as the points text.
double fifteenDigits(double x)
{
    return parseDecimal(formatDecimal(x), x);
}

// A value as far as a feature's parts are asked about: its kind, and a scalar's value.
class ValueSlot : public JsonVisitor {
public:
    explicit ValueSlot(bool wholeText = false) : m_wholeText(wholeText) {}

    void scalar(const JsonScalar& value) override { m_value = value; }
    void begin(JsonKind kind) override { m_value.kind = kind; }
    bool wantsWholeText() const override { return m_wholeText; }

    JsonKind kind() const { return m_value.kind; }
    const JsonScalar& value() const { return m_value; }
    bool isString(QStringView text) const
    {
        return m_value.kind == JsonKind::String && m_value.string.equals(text);
    }

private:
    bool m_wholeText;
    JsonScalar m_value;
};

// A member of an object, found or missing; a later member of the same name replaces an
// earlier one, as in a QJsonObject.
template <typename Visitor>
class Member {
public:
    template <typename... Args>
    Visitor* replace(Args&&... args)
    {
        m_visitor = std::make_unique<Visitor>(std::forward<Args>(args)...);
        return m_visitor.get();
    }
    const Visitor* operator->() const { return m_visitor.get(); }
    Visitor* operator->() { return m_visitor.get(); }
    bool found() const { return m_visitor != nullptr; }
    // Missing or null, both of which QJsonValue tells apart from a value.
    bool absent() const { return !found() || m_visitor->kind() == JsonKind::Null; }

private:
    std::unique_ptr<Visitor> m_visitor;
};

// Of a Point's coordinates only whether they are a list, and its first two values.
class CoordinatesVisitor : public JsonVisitor {
public:
    void scalar(const JsonScalar& value) override
    {
        m_kind = value.kind;
        m_scalar = value;
    }
    void begin(JsonKind kind) override { m_kind = kind; }
    JsonVisitor* element() override
    {
        ++m_count;
        return m_count <= 2 ? &m_first[m_count - 1] : nullptr;
    }

    JsonKind kind() const { return m_kind; }
    // The value, when it is not a list.
    const JsonScalar& scalarValue() const { return m_scalar; }
    bool isEmptyList() const { return m_kind == JsonKind::Array && m_count == 0; }
    // Longitude and latitude; nullopt when the coordinates are not a position.
    std::optional<std::pair<double, double>> position() const
    {
        if (m_kind != JsonKind::Array || m_count < 2 || m_first[0].kind() != JsonKind::Number ||
            m_first[1].kind() != JsonKind::Number)
            return std::nullopt;
        return std::pair{m_first[0].value().number, m_first[1].value().number};
    }

private:
    JsonKind m_kind = JsonKind::Null;
    JsonScalar m_scalar;
    qsizetype m_count = 0;
    std::array<ValueSlot, 2> m_first;
};

class GeometryVisitor : public JsonVisitor {
public:
    void scalar(const JsonScalar& value) override { m_kind = value.kind; }
    void begin(JsonKind kind) override { m_kind = kind; }
    JsonVisitor* member(const JsonText& key) override
    {
        if (key.equals(kType))
            return m_type.replace();
        if (key.equals(kCoordinates))
            return m_coordinates.replace();
        return nullptr;
    }

    JsonKind kind() const { return m_kind; }
    const Member<ValueSlot>& type() const { return m_type; }
    const Member<CoordinatesVisitor>& coordinates() const { return m_coordinates; }

private:
    JsonKind m_kind = JsonKind::Null;
    Member<ValueSlot> m_type;
    Member<CoordinatesVisitor> m_coordinates;
};

// The properties a point takes its texts from; the texts are kept whole only for a point
// the table may take.
class PropertiesVisitor : public JsonVisitor {
public:
    explicit PropertiesVisitor(bool wholeTexts) : m_wholeTexts(wholeTexts) {}

    void scalar(const JsonScalar& value) override { m_kind = value.kind; }
    void begin(JsonKind kind) override { m_kind = kind; }
    JsonVisitor* member(const JsonText& key) override
    {
        for (Text& text : m_texts) {
            if (key.cut || key.text.compare(text.key, Qt::CaseInsensitive) != 0)
                continue;
            text.keyAsWritten = key.text;
            return text.value.replace(m_wholeTexts);
        }
        return nullptr;
    }

    JsonKind kind() const { return m_kind; }
    // The key as the file writes it, and its value.
    std::pair<QString, const Member<ValueSlot>*> value(const QString& key) const
    {
        const Text& text = *std::find_if(m_texts.begin(), m_texts.end(),
                                         [&key](const Text& t) { return t.key == key; });
        return {text.keyAsWritten, &text.value};
    }

private:
    struct Text {
        QString key;
        QString keyAsWritten;
        Member<ValueSlot> value;
    };

    static std::vector<Text> wanted()
    {
        std::vector<Text> texts;
        for (const QStringList& keys :
             {kNameKeys, QStringList{kMemo}, kDescriptionKeys, QStringList{kComment}})
            for (const QString& key : keys)
                texts.push_back({key, key, {}});
        return texts;
    }

    bool m_wholeTexts;
    JsonKind m_kind = JsonKind::Null;
    std::vector<Text> m_texts = wanted();
};

class FeatureVisitor : public JsonVisitor {
public:
    explicit FeatureVisitor(bool wholeTexts) : m_wholeTexts(wholeTexts) {}

    void scalar(const JsonScalar& value) override { m_kind = value.kind; }
    void begin(JsonKind kind) override { m_kind = kind; }
    JsonVisitor* member(const JsonText& key) override
    {
        if (key.equals(kType))
            return m_type.replace();
        if (key.equals(kGeometry))
            return m_geometry.replace();
        if (key.equals(kProperties))
            return m_properties.replace(m_wholeTexts);
        return nullptr;
    }

    JsonKind kind() const { return m_kind; }
    const Member<ValueSlot>& type() const { return m_type; }
    const Member<GeometryVisitor>& geometry() const { return m_geometry; }
    const Member<PropertiesVisitor>& properties() const { return m_properties; }

private:
    bool m_wholeTexts;
    JsonKind m_kind = JsonKind::Null;
    Member<ValueSlot> m_type;
    Member<GeometryVisitor> m_geometry;
    Member<PropertiesVisitor> m_properties;
};

const QString kNotAPointPosition = QStringLiteral("the Point's coordinates are not a position");

PointsFormatError errorAt(qsizetype feature, const QString& problem)
{
    return PointsFormatError(QStringLiteral("feature %1").arg(feature), problem);
}

// Latitude and longitude of a position inside the earth's ranges; the problem as
// PointsFormatError at where (nothing when empty) otherwise.
std::pair<double, double> latLon(const std::optional<std::pair<double, double>>& position,
                                 const QString& where, const QString& notAPosition)
{
    const auto error = [&where](const QString& problem) {
        return where.isEmpty() ? PointsFormatError(problem) : PointsFormatError(where, problem);
    };
    if (!position)
        throw error(notAPosition);
    const auto [lon, lat] = *position;
    if (const QString problem = geographicRangeProblem(lat, lon); !problem.isEmpty())
        throw error(problem);
    return {lat, lon};
}

// Numbers become their number text; a missing value or null is the empty text.
QString text(const Member<PropertiesVisitor>& properties, const QString& key, qsizetype number)
{
    if (properties.absent())
        return QString();
    const auto [keyAsWritten, member] = properties->value(key);
    if (!member->found())
        return QString();
    const JsonScalar& value = (*member)->value();
    switch (value.kind) {
    case JsonKind::Number:
        return QString::fromStdString(formatDecimal(value.number));
    case JsonKind::Null:
        return QString();
    case JsonKind::String:
        // JSON escapes can name half a surrogate pair, which no file encoding can hold.
        if (!value.string.validUtf16)
            throw errorAt(number,
                          QStringLiteral("\"%1\" holds half a surrogate pair").arg(keyAsWritten));
        return value.string.text;
    default:
        throw errorAt(number, QStringLiteral("\"%1\" is not a text").arg(keyAsWritten));
    }
}

// The first of keys whose value is there and not null; the last when none is.
QString firstKeyGiven(const Member<PropertiesVisitor>& properties, const QStringList& keys)
{
    for (const QString& key : keys)
        if (!properties.absent() && !properties->value(key).second->absent())
            return key;
    return keys.last();
}

// What features add, one at a time: points, counts of what is passed over, and the first
// feature that breaks the format.
class FeatureReading {
public:
    // The next feature's texts are wanted whole: it may give a point the table takes.
    bool wantsTexts() const { return !m_fault && m_list.keepsNext(); }

    // Notes the first fault only; the document may still turn out not to be JSON at all.
    void read(const FeatureVisitor& feature, qsizetype number)
    {
        if (m_fault)
            return;
        try {
            add(feature, number);
        } catch (const PointsFormatError& fault) {
            m_fault = fault;
        }
    }

    // PointsFormatError for the first feature that broke the format.
    PointList finish()
    {
        if (m_fault)
            throw *m_fault;
        for (const auto& [geometry, count] : m_otherGeometries)
            m_list.ignore(count, geometry + QStringLiteral(" feature"),
                          geometry + QStringLiteral(" features"));
        m_list.ignore(m_withoutGeometry, QStringLiteral("feature without geometry"),
                      QStringLiteral("features without geometry"));
        return std::move(m_list);
    }

    void add(const FeatureVisitor& feature, qsizetype number)
    {
        if (feature.kind() != JsonKind::Object || !feature.type().found() ||
            !feature.type()->isString(kFeature))
            throw errorAt(number, QStringLiteral("not a GeoJSON Feature"));
        const Member<GeometryVisitor>& geometry = feature.geometry();
        if (geometry.absent()) {
            ++m_withoutGeometry;
            return;
        }
        if (geometry->kind() != JsonKind::Object || !geometry->type().found() ||
            geometry->type()->kind() != JsonKind::String)
            throw errorAt(number, QStringLiteral("the geometry has no type"));
        const JsonText& type = geometry->type()->value().string;
        if (!type.cut && kOtherGeometries.contains(type.text)) {
            ++m_otherGeometries[type.text];
            return;
        }
        if (!type.equals(kPoint))
            throw errorAt(number, QStringLiteral("the geometry type %1 is not GeoJSON")
                                      .arg(quotedExcerpt(type.text)));
        const Member<CoordinatesVisitor>& coordinates = geometry->coordinates();
        // An empty position stands for an empty geometry.
        if (coordinates.found() && coordinates->isEmptyList()) {
            ++m_withoutGeometry;
            return;
        }
        const auto [lat, lon] =
            latLon(coordinates.found() ? coordinates->position() : std::nullopt,
                   QStringLiteral("feature %1").arg(number), kNotAPointPosition);

        const Member<PropertiesVisitor>& properties = feature.properties();
        if (!properties.absent() && properties->kind() != JsonKind::Object)
            throw errorAt(number, QStringLiteral("the properties are not an object"));
        // A fault in the memo is told before one in the name.
        const QString memo =
            !properties.absent() && properties->value(kMemo).second->found()
                ? text(properties, kMemo, number)
                : memoOf(text(properties, kComment, number),
                         text(properties, firstKeyGiven(properties, kDescriptionKeys), number));
        m_list.add(text(properties, firstKeyGiven(properties, kNameKeys), number), memo, lat, lon);
    }

private:
    PointList m_list;
    std::map<QString, qsizetype> m_otherGeometries;
    qsizetype m_withoutGeometry = 0;
    std::optional<PointsFormatError> m_fault;
};

// The features of a FeatureCollection, each read as soon as it ends.
class FeatureListVisitor : public JsonVisitor {
public:
    void scalar(const JsonScalar& value) override { m_kind = value.kind; }
    void begin(JsonKind kind) override { m_kind = kind; }
    JsonVisitor* element() override
    {
        readCurrent();
        m_current = std::make_unique<FeatureVisitor>(m_reading.wantsTexts());
        return m_current.get();
    }
    void end() override { readCurrent(); }

    JsonKind kind() const { return m_kind; }
    FeatureReading& reading() { return m_reading; }

private:
    void readCurrent()
    {
        if (m_current)
            m_reading.read(*m_current, ++m_count);
        m_current.reset();
    }

    JsonKind m_kind = JsonKind::Null;
    std::unique_ptr<FeatureVisitor> m_current;
    qsizetype m_count = 0;
    FeatureReading m_reading;
};

// The coordinates of a bare geometry, read as a Point's position and as a MultiPoint's
// positions at once. A MultiPoint's positions are read as each ends, and only the first
// fault is kept: whether they are a MultiPoint's may only be told by a later "type".
class BareCoordinatesVisitor : public JsonVisitor {
public:
    void scalar(const JsonScalar& value) override { m_kind = value.kind; }
    void begin(JsonKind kind) override { m_kind = kind; }
    JsonVisitor* element() override
    {
        readCurrent();
        // The first two values stay for a Point's position.
        CoordinatesVisitor& next = m_count < 2 ? m_first[m_count] : m_current;
        next = CoordinatesVisitor();
        m_reading = &next;
        return m_reading;
    }
    void end() override { readCurrent(); }

    bool isEmptyList() const { return m_kind == JsonKind::Array && m_count == 0; }
    std::optional<std::pair<double, double>> position() const
    {
        if (m_kind != JsonKind::Array || m_count < 2 || m_first[0].kind() != JsonKind::Number ||
            m_first[1].kind() != JsonKind::Number)
            return std::nullopt;
        return std::pair{m_first[0].scalarValue().number, m_first[1].scalarValue().number};
    }
    // PointsFormatError for coordinates that are not a list of positions.
    PointList positions()
    {
        if (m_kind != JsonKind::Array)
            throw PointsFormatError(
                QStringLiteral("the MultiPoint's coordinates are not a list of positions"));
        if (m_fault)
            throw *m_fault;
        return std::move(m_positions);
    }

private:
    void readCurrent()
    {
        if (!m_reading)
            return;
        ++m_count;
        if (!m_fault)
            try {
                const auto [lat, lon] =
                    latLon(m_reading->position(), QStringLiteral("position %1").arg(m_count),
                           QStringLiteral("not a position"));
                m_positions.add(QString(), QString(), lat, lon);
            } catch (const PointsFormatError& fault) {
                m_fault = fault;
            }
        m_reading = nullptr;
    }

    JsonKind m_kind = JsonKind::Null;
    std::array<CoordinatesVisitor, 2> m_first;
    CoordinatesVisitor m_current;
    CoordinatesVisitor* m_reading = nullptr;
    qsizetype m_count = 0;
    PointList m_positions;
    std::optional<PointsFormatError> m_fault;
};

// The document is read as a FeatureCollection, a lone Feature and a bare geometry at
// once: which it is may only be told by a "type" after all its features or coordinates.
class DocumentVisitor : public FeatureVisitor {
public:
    DocumentVisitor() : FeatureVisitor(true) {}

    JsonVisitor* member(const JsonText& key) override
    {
        if (key.equals(kFeatures))
            return m_features.replace();
        if (key.equals(kCoordinates))
            return m_coordinates.replace();
        return FeatureVisitor::member(key);
    }

    PointList points()
    {
        if (kind() != JsonKind::Object || !type().found() || type()->kind() != JsonKind::String)
            throw notGeoJson();
        const JsonText& name = type()->value().string;
        if (name.equals(kCollection)) {
            if (!m_features.found() || m_features->kind() != JsonKind::Array)
                throw PointsFormatError(
                    QStringLiteral("the FeatureCollection has no \"features\" list"));
            return m_features->reading().finish();
        }
        if (name.equals(kFeature)) {
            FeatureReading lone;
            lone.add(*this, 1);
            return lone.finish();
        }
        if (name.equals(kPoint))
            return point();
        if (name.equals(kMultiPoint)) {
            // Missing coordinates are refused as null ones are.
            if (!m_coordinates.found())
                m_coordinates.replace();
            return m_coordinates->positions();
        }
        if (name.cut || !kOtherGeometries.contains(name.text))
            throw notGeoJson();
        PointList other;
        other.ignore(1, name.text, name.text);
        return other;
    }

private:
    static PointsFormatError notGeoJson()
    {
        return PointsFormatError(QStringLiteral("the document is not a GeoJSON FeatureCollection"));
    }

    PointList point()
    {
        PointList list;
        // An empty position stands for an empty geometry.
        if (m_coordinates.found() && m_coordinates->isEmptyList()) {
            list.ignore(1, QStringLiteral("empty Point"), QStringLiteral("empty Points"));
            return list;
        }
        const auto [lat, lon] =
            latLon(m_coordinates.found() ? m_coordinates->position() : std::nullopt, QString(),
                   kNotAPointPosition);
        list.add(QString(), QString(), lat, lon);
        return list;
    }

    Member<FeatureListVisitor> m_features;
    Member<BareCoordinatesVisitor> m_coordinates;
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
        const QJsonObject properties{{kName, p.name}, {kDescription, p.memo}};
        features.append(
            QJsonObject{{kType, kFeature}, {kGeometry, geometry}, {kProperties, properties}});
    }
    const QJsonObject root{{kType, kCollection}, {kFeatures, features}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

PointList readGeoJson(QIODevice& input)
{
    DocumentVisitor document;
    JsonStream(input).read(document);
    return document.points();
}
