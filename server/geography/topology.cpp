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
std::vector<GeoLine> ReadArcs(JsonReader& r)
{
    std::vector<GeoLine> arcs;
    r.Expect('[');
    if (r.Accept(']'))
        return arcs;
    do {
        GeoLine line;
        r.Expect('[');
        if (!r.Accept(']')) {
            do {
                r.Expect('[');
                const double x = r.Number();
                r.Expect(',');
                const double y = r.Number();
                while (r.Accept(','))
                    r.Number();
                r.Expect(']');
                line.push_back({x, y});
            } while (r.Accept(','));
            r.Expect(']');
        }
        arcs.push_back(std::move(line));
    } while (r.Accept(','));
    r.Expect(']');
    return arcs;
}

Transform ReadTransform(const JsonValue& v)
{
    const JsonValue* scale = v.Find("scale");
    const JsonValue* translate = v.Find("translate");
    if (!scale || !translate || scale->items.size() != 2 || translate->items.size() != 2)
        throw MapDataError("topology transform without scale and translate");
    return {scale->items[0].number, scale->items[1].number, translate->items[0].number,
            translate->items[1].number, true};
}

void Apply(const Transform& t, std::vector<GeoLine>& arcs)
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

ArcPolygon ReadPolygon(const JsonValue& rings, size_t arcCount)
{
    ArcPolygon polygon;
    for (const JsonValue& ringValue : rings.items) {
        ArcRing ring;
        for (const JsonValue& ref : ringValue.items) {
            const double n = ref.number;
            if (ref.kind != Kind::Number || n < -static_cast<double>(arcCount) || n >= static_cast<double>(arcCount))
                throw MapDataError("topology ring refers to a missing arc");
            ring.push_back(static_cast<int32_t>(n));
        }
        polygon.push_back(std::move(ring));
    }
    return polygon;
}

void ReadGeometry(const JsonValue& g, size_t arcCount, std::vector<TopoGeometry>& out)
{
    const JsonValue* typeValue = g.Find("type");
    const std::string type = typeValue ? typeValue->text : std::string();
    if (type == "GeometryCollection") {
        if (const JsonValue* children = g.Find("geometries"))
            for (const JsonValue& child : children->items)
                ReadGeometry(child, arcCount, out);
        return;
    }
    if (type != "Polygon" && type != "MultiPolygon")
        return;
    TopoGeometry geometry;
    if (const JsonValue* properties = g.Find("properties"))
        if (const JsonValue* name = properties->Find("name"))
            geometry.name = name->text;
    static const JsonValue none;
    const JsonValue* arcs = g.Find("arcs");
    if (!arcs)
        arcs = &none;
    if (type == "Polygon") {
        geometry.polygons.push_back(ReadPolygon(*arcs, arcCount));
    } else {
        for (const JsonValue& polygon : arcs->items)
            geometry.polygons.push_back(ReadPolygon(polygon, arcCount));
    }
    out.push_back(std::move(geometry));
}

} // namespace

size_t ArcIndex(int32_t ref)
{
    return static_cast<size_t>(ref < 0 ? ~ref : ref);
}

Topology ParseTopology(std::string_view json)
{
    JsonReader r(json);
    Topology topo;
    Transform transform;
    JsonValue objects;
    std::string type;
    r.Expect('{');
    if (!r.Accept('}')) {
        do {
            const std::string key = r.String();
            r.Expect(':');
            if (key == "arcs") {
                topo.arcs = ReadArcs(r);
            } else if (key == "transform") {
                transform = ReadTransform(r.Value());
            } else if (key == "objects") {
                objects = r.Value();
            } else if (key == "type") {
                type = r.String();
            } else {
                r.Value();
            }
        } while (r.Accept(','));
        r.Expect('}');
    }
    r.ExpectEnd();
    if (type != "Topology")
        throw MapDataError("JSON document is not a topology");
    Apply(transform, topo.arcs);
    for (const auto& [name, object] : objects.members) {
        std::vector<TopoGeometry> geometries;
        ReadGeometry(object, topo.arcs.size(), geometries);
        topo.objects.emplace(name, std::move(geometries));
    }
    return topo;
}

GeoLine RingPoints(const std::vector<GeoLine>& arcs, const ArcRing& ring)
{
    GeoLine points;
    for (const int32_t ref : ring) {
        const GeoLine& arc = arcs[ArcIndex(ref)];
        const size_t n = arc.size();
        // Each arc after the first starts where the previous one ended.
        for (size_t k = points.empty() ? 0 : 1; k < n; ++k)
            points.push_back(ref >= 0 ? arc[k] : arc[n - 1 - k]);
    }
    return points;
}
