#include "polygon_tiles.h"

namespace {

constexpr size_t kMinRingPoints = 3;

// Keeps the side of one box edge; inside(p) tells the kept side, cut(a, b) the crossing.
template <class Inside, class Cut>
GeoLine clipEdge(std::span<const GeoPoint> in, Inside inside, Cut cut)
{
    GeoLine out;
    if (in.empty())
        return out;
    out.reserve(in.size() + 4);
    GeoPoint prev = in.back();
    bool prevIn = inside(prev);
    for (const GeoPoint& p : in) {
        const bool pIn = inside(p);
        if (pIn != prevIn)
            out.push_back(cut(prev, p));
        if (pIn)
            out.push_back(p);
        prev = p;
        prevIn = pIn;
    }
    return out;
}

GeoPoint atLon(const GeoPoint& a, const GeoPoint& b, double lon)
{
    const double t = (lon - a.lon) / (b.lon - a.lon);
    return {lon, a.lat + t * (b.lat - a.lat)};
}

GeoPoint atLat(const GeoPoint& a, const GeoPoint& b, double lat)
{
    const double t = (lat - a.lat) / (b.lat - a.lat);
    return {a.lon + t * (b.lon - a.lon), lat};
}

struct BoxedRing {
    GeoBox box;
    GeoLine points;
};

size_t pointCount(const std::vector<BoxedRing>& rings)
{
    size_t n = 0;
    for (const BoxedRing& r : rings)
        n += r.points.size();
    return n;
}

void split(std::vector<BoxedRing> rings, const GeoBox& box, size_t maxPoints, double minSide,
           std::vector<PolygonTile>& out)
{
    if (rings.empty())
        return;
    if (pointCount(rings) <= maxPoints || box.east - box.west <= minSide) {
        PolygonTile tile{box, {}};
        for (BoxedRing& r : rings)
            tile.rings.push_back(std::move(r.points));
        out.push_back(std::move(tile));
        return;
    }
    const double midLon = (box.west + box.east) / 2, midLat = (box.south + box.north) / 2;
    const GeoBox quarters[] = {{box.west, midLat, midLon, box.north},
                               {midLon, midLat, box.east, box.north},
                               {box.west, box.south, midLon, midLat},
                               {midLon, box.south, box.east, midLat}};
    for (const GeoBox& q : quarters) {
        std::vector<BoxedRing> part;
        for (BoxedRing& ring : rings) {
            if (ring.points.empty() || !q.intersects(ring.box))
                continue;
            if (q.contains(ring.box)) {
                // A ring inside one quarter goes there whole; emptied so no other quarter takes it again.
                part.push_back(std::move(ring));
                ring.points.clear();
                continue;
            }
            GeoLine clipped = clipRing(ring.points, q, ring.box);
            if (clipped.size() >= kMinRingPoints)
                part.push_back({boxOf(clipped), std::move(clipped)});
        }
        split(std::move(part), q, maxPoints, minSide, out);
    }
}

} // namespace

GeoLine clipRing(std::span<const GeoPoint> ring, const GeoBox& box)
{
    return clipRing(ring, box, boxOf(ring));
}

GeoLine clipRing(std::span<const GeoPoint> ring, const GeoBox& box, const GeoBox& ringBox)
{
    // Only the edges the ring reaches over need a pass.
    GeoLine r;
    bool clipped = false;
    const auto pass = [&](auto inside, auto crossing) {
        r = clipEdge(clipped ? std::span<const GeoPoint>(r) : ring, inside, crossing);
        clipped = true;
    };
    if (ringBox.west < box.west)
        pass([&](const GeoPoint& p) { return p.lon >= box.west; },
             [&](const GeoPoint& a, const GeoPoint& b) { return atLon(a, b, box.west); });
    if (ringBox.east > box.east)
        pass([&](const GeoPoint& p) { return p.lon <= box.east; },
             [&](const GeoPoint& a, const GeoPoint& b) { return atLon(a, b, box.east); });
    if (ringBox.south < box.south)
        pass([&](const GeoPoint& p) { return p.lat >= box.south; },
             [&](const GeoPoint& a, const GeoPoint& b) { return atLat(a, b, box.south); });
    if (ringBox.north > box.north)
        pass([&](const GeoPoint& p) { return p.lat <= box.north; },
             [&](const GeoPoint& a, const GeoPoint& b) { return atLat(a, b, box.north); });
    return clipped ? r : GeoLine(ring.begin(), ring.end());
}

std::vector<PolygonTile> tilePolygons(const std::vector<GeoLine>& rings, const GeoBox& world,
                                      size_t maxPoints, double minSide)
{
    std::vector<BoxedRing> boxed;
    boxed.reserve(rings.size());
    for (const GeoLine& ring : rings)
        boxed.push_back({boxOf(ring), ring});
    std::vector<PolygonTile> tiles;
    split(std::move(boxed), world, maxPoints, minSide, tiles);
    return tiles;
}
