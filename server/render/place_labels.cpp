#include "place_labels.h"

#include "text_styles.h"
#include "view_passes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDotRadius = 2.5;
// A dot keeps only the square inside its circle clear of other dots, so dots
// may meet at their rims: at world scale London's and Paris's lie 5 pixels apart.
constexpr double kDotCoreInset = kDotRadius * (1 - 1 / std::numbers::sqrt2);
constexpr double kLabelGap = 2;
constexpr int kPixelsPerLabel = 4000;
constexpr int kMinLabels = 4;
// Per copy of the world in the view, so a view wider than the world labels each copy.
constexpr size_t kMaxCandidates = 600;
// Names already placed are moved aside for the places this far down the line,
// in labels the view has room for; beyond, the search would cost more than it finds.
constexpr size_t kRepairLookAhead = 2;
// How many names in a chain may move for one place beyond the one in its way;
// longer chains placed no more names in the views tried, at more cost.
constexpr int kRepairDepth = 1;
// The halo's pixel around a name, and the rounding of its baseline to a whole pixel.
constexpr double kHaloPixels = 1.5;
// The least standing a place other than a capital needs for a label (an
// ordinary place's people, a seat's fair share of them), growing with the area
// a pixel covers: a cartographer thins by importance, not only by room. About
// 1.4 million at continent scale (a district's figure such as Teni's stays
// out), 55,000 on a view of a whole small country, 3,500 at country scale; a
// place of two million is worth a label on any map. As places come in order of
// standing after the capitals, the first below it ends the search.
constexpr double kFloorReferenceDegreesPerPixel = 0.1;
constexpr double kFloorAtReference = 1.5e6;
constexpr double kFloorExponent = 2;
constexpr int64_t kHighestFloor = 2000000;

int64_t ordinaryFloor(double degreesPerPixel)
{
    const double floor = kFloorAtReference *
                         std::pow(degreesPerPixel / kFloorReferenceDegreesPerPixel, kFloorExponent);
    return floor >= static_cast<double>(kHighestFloor) ? kHighestFloor
                                                       : static_cast<int64_t>(floor);
}

constexpr int64_t kTownPopulation = 100000;
constexpr int64_t kCityPopulation = 1000000;

const TextStyle& styleOf(const Place& place)
{
    const TextStyles& styles = textStyles();
    return place.population >= kCityPopulation   ? styles.city
           : place.population >= kTownPopulation ? styles.town
                                                 : styles.small;
}

struct Candidate {
    const Place* place;
    QPointF at;
    QRectF dot;
};

// Where a name may go, best first: right of the dot reads best; then above and
// below, which keep it over its own land more often than left does; then left
// and the corners.
std::array<QRectF, 8> spotsAround(const QPointF& at, const QRectF& dot, double w, double h)
{
    const double right = dot.right() + kLabelGap, left = dot.left() - kLabelGap - w;
    const double high = at.y() - h, low = at.y();
    return {{{right, at.y() - h / 2, w, h},
             {at.x() - w / 2, dot.top() - h, w, h},
             {at.x() - w / 2, dot.bottom(), w, h},
             {left, at.y() - h / 2, w, h},
             {right, high, w, h},
             {right, low, w, h},
             {left, high, w, h},
             {left, low, w, h}}};
}

QRectF coreOf(const QRectF& dot)
{
    return dot.adjusted(kDotCoreInset, kDotCoreInset, -kDotCoreInset, -kDotCoreInset);
}

// The labels taken so far. Dots go into the layout only at the end: until then
// a name keeps clear of whole dots, and a dot only of the squares within the others.
class Placement {
public:
    Placement(const ViewFrame& v, LabelLayout& layout)
        : m_picture(0, 0, v.width, v.height), m_layout(layout)
    {
    }

    std::vector<PlaceLabel>& chosen() { return m_chosen; }

    bool dotFits(const QRectF& dot) const
    {
        return m_layout.free(dot) &&
               std::none_of(m_chosen.begin(), m_chosen.end(), [&](const PlaceLabel& l) {
                   return overlaps(coreOf(l.dot), coreOf(dot));
               });
    }

    // Inside the picture with its halo and clear of every dot; the layout is asked apart.
    bool spotAllowed(const QRectF& r) const
    {
        const QRectF inked = r.adjusted(-kHaloPixels, -kHaloPixels, kHaloPixels, kHaloPixels);
        return m_picture.contains(inked) &&
               std::none_of(m_chosen.begin(), m_chosen.end(),
                            [&](const PlaceLabel& l) { return overlaps(l.dot, r); });
    }

    bool spotFree(const QRectF& r) const { return spotAllowed(r) && m_layout.free(r); }

    // Makes r free by moving the one name in its way (and, below depth, the one
    // in the way of that name's new spot) to another of its spots, clear of
    // every rectangle in keep; false, with nothing moved, where that cannot be done.
    bool clear(const QRectF& r, std::vector<QRectF>& keep, int depth)
    {
        const size_t blocker = soleBlocker(r);
        if (blocker == kNone)
            return false;
        const size_t mark = m_moves.size();
        keep.push_back(r);
        const bool moved = moveAside(blocker, keep, depth);
        keep.pop_back();
        if (moved && m_layout.free(r))
            return true;
        undo(mark);
        return false;
    }

    // Forgets the moves made so far, which then stay.
    void keepMoves() { m_moves.clear(); }
    void undoMoves() { undo(0); }

    void take(const Candidate& c, std::string_view name, const QRectF& spot, const TextStyle& style)
    {
        m_layout.reserve(spot);
        m_chosen.push_back({c.place, name, c.dot, spot, &style});
    }

    void reserveDots()
    {
        for (const PlaceLabel& label : m_chosen)
            m_layout.reserve(label.dot);
    }

private:
    static constexpr size_t kNone = ~size_t{0};

    // The one name overlapping r, or none where none or several do.
    size_t soleBlocker(const QRectF& r) const
    {
        size_t blocker = kNone;
        for (size_t i = 0; i < m_chosen.size(); ++i)
            if (overlaps(m_chosen[i].text, r)) {
                if (blocker != kNone)
                    return kNone;
                blocker = i;
            }
        return blocker;
    }

    bool moveAside(size_t index, std::vector<QRectF>& keep, int depth)
    {
        const QRectF from = m_chosen[index].text;
        const QRectF dot = m_chosen[index].dot;
        for (const QRectF& r : spotsAround(dot.center(), dot, from.width(), from.height())) {
            if (r == from || !spotAllowed(r) ||
                std::any_of(keep.begin(), keep.end(),
                            [&](const QRectF& k) { return overlaps(k, r); }))
                continue;
            const size_t mark = m_moves.size();
            if (!m_layout.freeBut(r, from)) {
                // The name in the way of this spot must not come back over the one moving.
                if (depth == 0 || soleBlocker(r) == index)
                    continue;
                keep.push_back(from);
                const bool cleared = clear(r, keep, depth - 1) && m_layout.freeBut(r, from);
                keep.pop_back();
                if (!cleared) {
                    undo(mark);
                    continue;
                }
            }
            move(index, r);
            return true;
        }
        return false;
    }

    void move(size_t index, const QRectF& to)
    {
        m_moves.emplace_back(index, m_chosen[index].text);
        m_layout.move(m_chosen[index].text, to);
        m_chosen[index].text = to;
    }

    void undo(size_t mark)
    {
        while (m_moves.size() > mark) {
            const auto [index, from] = m_moves.back();
            m_moves.pop_back();
            m_layout.move(m_chosen[index].text, from);
            m_chosen[index].text = from;
        }
    }

    QRectF m_picture;
    LabelLayout& m_layout;
    std::vector<PlaceLabel> m_chosen;
    std::vector<std::pair<size_t, QRectF>> m_moves;
};

} // namespace

std::vector<PlaceLabel> choosePlaceLabels(const Places& places, const ViewFrame& v,
                                          LabelLayout& layout)
{
    const size_t maxLabels =
        static_cast<size_t>(std::max(kMinLabels, v.width * v.height / kPixelsPerLabel));
    const int64_t floor = ordinaryFloor(v.scaleLong);
    std::vector<Candidate> candidates;
    for (const ViewPass& pass : viewPasses(v, 0)) {
        const size_t passStart = candidates.size();
        places.forEachInside(pass.dataBox, [&](const Place& place) {
            if (candidates.size() - passStart >= kMaxCandidates)
                return false;
            if (place.kind != PlaceClass::capital && standingOf(place) < floor)
                return false;
            const QPointF at(v.longToX(place.lon + pass.offset), v.latToY(place.lat));
            candidates.push_back(
                {&place,
                 at,
                 {at.x() - kDotRadius, at.y() - kDotRadius, 2 * kDotRadius, 2 * kDotRadius}});
            return true;
        });
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) {
                         return places.rankOf(*a.place) < places.rankOf(*b.place);
                     });

    Placement placement(v, layout);
    std::vector<PlaceLabel>& chosen = placement.chosen();
    const size_t repairsEnd = kRepairLookAhead * maxLabels;
    std::vector<QRectF> keep;
    for (size_t i = 0; i < candidates.size() && chosen.size() < maxLabels; ++i) {
        const Candidate& c = candidates[i];
        const bool mayRepair = i < repairsEnd;
        // A name in the way of a dot moves aside if it can, so a place ranked
        // just after another is not lost under its name (Chicago under Toronto).
        keep.assign(1, c.dot);
        if (!placement.dotFits(c.dot) &&
            !(mayRepair && placement.clear(c.dot, keep, kRepairDepth) &&
              placement.dotFits(c.dot))) {
            placement.undoMoves();
            continue;
        }
        const TextStyle& style = styleOf(*c.place);
        const std::string_view name = places.nameOf(*c.place);
        const std::array<QRectF, 8> spots =
            spotsAround(c.at, c.dot, style.width(std::string(name)), style.metrics.height());
        // A name should not bury the dot of a place next in line for a label;
        // where each spot buries one, it buries the least of them.
        const size_t end = std::min(candidates.size(), i + 1 + maxLabels);
        const auto firstBuried = [&](const QRectF& r) {
            size_t next = i + 1;
            while (next < end && !overlaps(candidates[next].dot, r))
                ++next;
            return next;
        };
        const QRectF* spot = nullptr;
        size_t spotBuries = 0;
        for (const QRectF& r : spots) {
            if (!placement.spotFree(r))
                continue;
            const size_t buries = firstBuried(r);
            if (!spot || buries > spotBuries) {
                spot = &r;
                spotBuries = buries;
            }
        }
        // Where every spot is taken, the names in the way of one move to other
        // spots of their own (London's and Paris's both fit).
        for (size_t k = 0; !spot && mayRepair && k < spots.size(); ++k)
            if (placement.spotAllowed(spots[k]) && placement.clear(spots[k], keep, kRepairDepth))
                spot = &spots[k];
        if (!spot) {
            placement.undoMoves();
            continue;
        }
        placement.keepMoves();
        placement.take(c, name, *spot, style);
    }
    placement.reserveDots();
    return chosen;
}
