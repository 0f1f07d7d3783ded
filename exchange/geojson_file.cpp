#include "geojson_file.h"

#include "geographic_range.h"
#include "json_stream.h"
#include "number_text.h"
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
    void scalar(const JsonScalar& value) override { m_kind = value.kind; }
    void begin(JsonKind kind) override { m_kind = kind; }
    JsonVisitor* element() override
    {
        ++m_count;
        return m_count <= 2 ? &m_first[m_count - 1] : nullptr;
    }

    JsonKind kind() const { return m_kind; }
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
        for (Text& text : m_texts)
            if (key.equals(text.key))
                return text.value.replace(m_wholeTexts);
        return nullptr;
    }

    JsonKind kind() const { return m_kind; }
    const Member<ValueSlot>& value(const QString& key) const
    {
        return std::find_if(m_texts.begin(), m_texts.end(),
                            [&key](const Text& text) { return text.key == key; })
            ->value;
    }

private:
    struct Text {
        QString key;
        Member<ValueSlot> value;
    };

    bool m_wholeTexts;
    JsonKind m_kind = JsonKind::Null;
    std::array<Text, 3> m_texts{{{kName, {}}, {kMemo, {}}, {kDescription, {}}}};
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

PointsFormatError errorAt(qsizetype feature, const QString& problem)
{
    return PointsFormatError(QStringLiteral("feature %1").arg(feature), problem);
}

// Numbers become their number text; a missing value or null is the empty text.
QString text(const Member<PropertiesVisitor>& properties, const QString& key, qsizetype number)
{
    if (properties.absent() || !properties->value(key).found())
        return QString();
    const JsonScalar& value = properties->value(key)->value();
    switch (value.kind) {
    case JsonKind::Number:
        return QString::fromStdString(formatDecimal(value.number));
    case JsonKind::Null:
        return QString();
    case JsonKind::String:
        // JSON escapes can name half a surrogate pair, which no file encoding can hold.
        if (!value.string.validUtf16)
            throw errorAt(number, QStringLiteral("\"%1\" holds half a surrogate pair").arg(key));
        return value.string.text;
    default:
        throw errorAt(number, QStringLiteral("\"%1\" is not a text").arg(key));
    }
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
        const auto position = coordinates.found() ? coordinates->position() : std::nullopt;
        if (!position)
            throw errorAt(number, QStringLiteral("the Point's coordinates are not a position"));
        const auto [lon, lat] = *position;
        if (const QString problem = geographicRangeProblem(lat, lon); !problem.isEmpty())
            throw errorAt(number, problem);

        const Member<PropertiesVisitor>& properties = feature.properties();
        if (!properties.absent() && properties->kind() != JsonKind::Object)
            throw errorAt(number, QStringLiteral("the properties are not an object"));
        const QString memoKey =
            !properties.absent() && properties->value(kMemo).found() ? kMemo : kDescription;
        // A fault in the memo is told before one in the name.
        const QString memo = text(properties, memoKey, number);
        m_list.add(text(properties, kName, number), memo, lat, lon);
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

// The document is read as a FeatureCollection and as a lone Feature at once: which it is
// may only be told by a "type" after all its features.
class DocumentVisitor : public FeatureVisitor {
public:
    DocumentVisitor() : FeatureVisitor(true) {}

    JsonVisitor* member(const JsonText& key) override
    {
        if (key.equals(kFeatures))
            return m_features.replace();
        return FeatureVisitor::member(key);
    }

    PointList points()
    {
        const auto typeIs = [this](const QString& name) {
            return type().found() && type()->isString(name);
        };
        const bool collection = typeIs(kCollection);
        if (kind() != JsonKind::Object || (!collection && !typeIs(kFeature)))
            throw PointsFormatError(
                QStringLiteral("the document is not a GeoJSON FeatureCollection"));
        if (!collection) {
            FeatureReading lone;
            lone.add(*this, 1);
            return lone.finish();
        }
        if (!m_features.found() || m_features->kind() != JsonKind::Array)
            throw PointsFormatError(
                QStringLiteral("the FeatureCollection has no \"features\" list"));
        return m_features->reading().finish();
    }

private:
    Member<FeatureListVisitor> m_features;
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

PointList readGeoJson(QIODevice& input)
{
    DocumentVisitor document;
    JsonStream(input).read(document);
    return document.points();
}
