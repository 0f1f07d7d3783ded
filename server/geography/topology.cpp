#include "topology.h"

#include "json_reader.h"
#include "server_errors.h"

namespace {

struct Transform {
    double scaleX = 1, scaleY = 1, translateX = 0, translateY = 0;
    bool quantized = false;
};

using Kind = JsonValue::Kind;

// The arcs are most of the file: read them straight into points, no tree.
std::vector<GeoLine> readArcs(JsonReader& r)
{
    std::vector<GeoLine> arcs;
    r.expect('[');
    if (r.accept(']'))
        return arcs;
    do {
        GeoLine line;
        r.expect('[');
        if (!r.accept(']')) {
            do {
                r.expect('[');
                const double x = r.number();
                r.expect(',');
                const double y = r.number();
                while (r.accept(','))
                    r.number();
                r.expect(']');
                line.push_back({x, y});
            } while (r.accept(','));
            r.expect(']');
        }
        arcs.push_back(std::move(line));
    } while (r.accept(','));
    r.expect(']');
    return arcs;
}

Transform readTransform(const JsonValue& v)
{
    const JsonValue* scale = v.find("scale");
    const JsonValue* translate = v.find("translate");
    if (!scale || !translate || scale->items.size() != 2 || translate->items.size() != 2)
        throw MapDataError("topology transform without scale and translate");
    return {scale->items[0].number, scale->items[1].number, translate->items[0].number,
            translate->items[1].number, true};
}

void applyTransform(const Transform& t, std::vector<GeoLine>& arcs)
{
    if (!t.quantized)
        return;
    for (GeoLine& arc : arcs) {
        double x = 0, y = 0;
        for (GeoPoint& p : arc) {
            x += p.lon;
            y += p.lat;
            p = {x * t.scaleX + t.translateX, y * t.scaleY + t.translateY};
        }
    }
}

ArcRing readArcRefs(const JsonValue& refs, size_t arcCount)
{
    ArcRing ring;
    for (const JsonValue& ref : refs.items) {
        const double n = ref.number;
        if (ref.kind != Kind::Number || n < -static_cast<double>(arcCount) || n >= static_cast<double>(arcCount))
            throw MapDataError("topology geometry refers to a missing arc");
        ring.push_back(static_cast<int32_t>(n));
    }
    return ring;
}

ArcPolygon readPolygon(const JsonValue& rings, size_t arcCount)
{
    ArcPolygon polygon;
    for (const JsonValue& ringValue : rings.items)
        polygon.push_back(readArcRefs(ringValue, arcCount));
    return polygon;
}

struct ObjectGeometries {
    std::vector<TopoGeometry> areas;
    std::vector<TopoLines> lines;
};

void readGeometry(const JsonValue& g, size_t arcCount, ObjectGeometries& out)
{
    const JsonValue* typeValue = g.find("type");
    const std::string type = typeValue ? typeValue->text : std::string();
    if (type == "GeometryCollection") {
        if (const JsonValue* children = g.find("geometries"))
            for (const JsonValue& child : children->items)
                readGeometry(child, arcCount, out);
        return;
    }
    static const JsonValue none;
    const JsonValue* arcs = g.find("arcs");
    if (!arcs)
        arcs = &none;
    if (type == "LineString" || type == "MultiLineString") {
        TopoLines lines;
        if (type == "LineString") {
            lines.lines.push_back(readArcRefs(*arcs, arcCount));
        } else {
            for (const JsonValue& line : arcs->items)
                lines.lines.push_back(readArcRefs(line, arcCount));
        }
        out.lines.push_back(std::move(lines));
        return;
    }
    if (type != "Polygon" && type != "MultiPolygon")
        return;
    TopoGeometry geometry;
    if (const JsonValue* properties = g.find("properties"))
        if (const JsonValue* name = properties->find("name"))
            geometry.name = name->text;
    if (type == "Polygon") {
        geometry.polygons.push_back(readPolygon(*arcs, arcCount));
    } else {
        for (const JsonValue& polygon : arcs->items)
            geometry.polygons.push_back(readPolygon(polygon, arcCount));
    }
    out.areas.push_back(std::move(geometry));
}

} // namespace

size_t arcIndex(int32_t ref)
{
    return static_cast<size_t>(ref < 0 ? ~ref : ref);
}

Topology parseTopology(std::string_view json)
{
    JsonReader r(json);
    Topology topo;
    Transform transform;
    JsonValue objects;
    std::string type;
    r.expect('{');
    if (!r.accept('}')) {
        do {
            const std::string key = r.string();
            r.expect(':');
            if (key == "arcs") {
                topo.arcs = readArcs(r);
            } else if (key == "transform") {
                transform = readTransform(r.value());
            } else if (key == "objects") {
                objects = r.value();
            } else if (key == "type") {
                type = r.string();
            } else {
                r.value();
            }
        } while (r.accept(','));
        r.expect('}');
    }
    r.expectEnd();
    if (type != "Topology")
        throw MapDataError("JSON document is not a topology");
    applyTransform(transform, topo.arcs);
    for (const auto& [name, object] : objects.members) {
        ObjectGeometries geometries;
        readGeometry(object, topo.arcs.size(), geometries);
        topo.objects.emplace(name, std::move(geometries.areas));
        if (!geometries.lines.empty())
            topo.lineObjects.emplace(name, std::move(geometries.lines));
    }
    return topo;
}

GeoLine ringPoints(const std::vector<GeoLine>& arcs, const ArcRing& ring)
{
    GeoLine points;
    for (const int32_t ref : ring) {
        const GeoLine& arc = arcs[arcIndex(ref)];
        const size_t n = arc.size();
        // Each arc after the first starts where the previous one ended.
        for (size_t k = points.empty() ? 0 : 1; k < n; ++k)
            points.push_back(ref >= 0 ? arc[k] : arc[n - 1 - k]);
    }
    return points;
}
