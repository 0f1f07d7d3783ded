#include "place_labels.h"

#include "text_styles.h"
#include "view_passes.h"

#include <algorithm>

namespace {

constexpr double kDotRadius = 2.5;
constexpr double kLabelGap = 2;
constexpr int kPixelsPerLabel = 4000;
constexpr int kMinLabels = 4;
constexpr size_t kMaxCandidates = 600;
constexpr int64_t kTownPopulation = 100000;
constexpr int64_t kCityPopulation = 1000000;

const TextStyle& styleOf(const Place& place)
{
    const TextStyles& styles = textStyles();
    return place.population >= kCityPopulation   ? styles.city
           : place.population >= kTownPopulation ? styles.town
                                                 : styles.small;
}

} // namespace

std::vector<PlaceLabel> choosePlaceLabels(const Places& places, const ViewFrame& v,
                                          LabelLayout& layout)
{
    const size_t maxLabels =
        static_cast<size_t>(std::max(kMinLabels, v.width * v.height / kPixelsPerLabel));
    struct Candidate {
        const Place* place;
        QPointF at;
        QRectF dot;
    };
    std::vector<Candidate> candidates;
    for (const ViewPass& pass : viewPasses(v, 0))
        places.forEachInside(pass.dataBox, [&](const Place& place) {
            if (candidates.size() >= kMaxCandidates)
                return false;
            const QPointF at(v.longToX(place.lon + pass.offset), v.latToY(place.lat));
            candidates.push_back(
                {&place,
                 at,
                 {at.x() - kDotRadius, at.y() - kDotRadius, 2 * kDotRadius, 2 * kDotRadius}});
            return true;
        });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return a.place->importance() > b.place->importance();
                     });

    std::vector<PlaceLabel> chosen;
    for (size_t i = 0; i < candidates.size() && chosen.size() < maxLabels; ++i) {
        const Candidate& c = candidates[i];
        if (!layout.free(c.dot))
            continue;
        const TextStyle& style = styleOf(*c.place);
        const double w = style.width(c.place->name), h = style.metrics.height();
        // Right of the dot reads best; then left, above and below.
        const QRectF spots[] = {{c.dot.right() + kLabelGap, c.at.y() - h / 2, w, h},
                                {c.dot.left() - kLabelGap - w, c.at.y() - h / 2, w, h},
                                {c.at.x() - w / 2, c.dot.top() - h, w, h},
                                {c.at.x() - w / 2, c.dot.bottom(), w, h}};
        // A name should not bury the dot of a place next in line for a label.
        const auto leavesRoom = [&](const QRectF& r) {
            const size_t end = std::min(candidates.size(), i + 1 + maxLabels);
            return std::none_of(candidates.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                candidates.begin() + static_cast<std::ptrdiff_t>(end),
                                [&](const Candidate& next) { return overlaps(next.dot, r); });
        };
        const auto* spot = std::find_if(std::begin(spots), std::end(spots), [&](const QRectF& r) {
            return layout.free(r) && leavesRoom(r);
        });
        if (spot == std::end(spots))
            spot = std::find_if(std::begin(spots), std::end(spots),
                                [&](const QRectF& r) { return layout.free(r); });
        if (spot == std::end(spots))
            continue;
        layout.reserve(c.dot);
        layout.reserve(*spot);
        chosen.push_back({c.place, c.dot, *spot, &style});
    }
    return chosen;
}
