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
// The halo's pixel around a name, and the rounding of its baseline to a whole pixel.
constexpr double kHaloPixels = 1.5;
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
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.place->outranks(*b.place); });

    const QRectF picture(0, 0, v.width, v.height);
    std::vector<PlaceLabel> chosen;
    for (size_t i = 0; i < candidates.size() && chosen.size() < maxLabels; ++i) {
        const Candidate& c = candidates[i];
        if (!layout.free(c.dot))
            continue;
        const TextStyle& style = styleOf(*c.place);
        const std::string_view name = places.nameOf(*c.place);
        const double w = style.width(std::string(name)), h = style.metrics.height();
        // Right of the dot reads best; then left, above, below, and the corners.
        const double right = c.dot.right() + kLabelGap, left = c.dot.left() - kLabelGap - w;
        const double high = c.at.y() - h, low = c.at.y();
        const QRectF spots[] = {{right, c.at.y() - h / 2, w, h},
                                {left, c.at.y() - h / 2, w, h},
                                {c.at.x() - w / 2, c.dot.top() - h, w, h},
                                {c.at.x() - w / 2, c.dot.bottom(), w, h},
                                {right, high, w, h},
                                {right, low, w, h},
                                {left, high, w, h},
                                {left, low, w, h}};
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
            const QRectF inked = r.adjusted(-kHaloPixels, -kHaloPixels, kHaloPixels, kHaloPixels);
            if (!picture.contains(inked) || !layout.free(r))
                continue;
            const size_t buries = firstBuried(r);
            if (!spot || buries > spotBuries) {
                spot = &r;
                spotBuries = buries;
            }
        }
        if (!spot)
            continue;
        layout.reserve(c.dot);
        layout.reserve(*spot);
        chosen.push_back({c.place, name, c.dot, *spot, &style});
    }
    return chosen;
}
