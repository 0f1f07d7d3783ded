/*
 * Latitude is tested before longitude, so a point outside both ranges is reported for its latitude
 * alone. The message carries the refused value as formatDecimal writes it, with at most 15
 * significant digits.
 */
#include "geographic_range.h"

#include "number_text.h"

#include <cmath>

namespace {

constexpr double kLatitudeLimit = 90;
constexpr double kLongitudeLimit = 180;

} // namespace

QString geographicRangeProblem(double lat, double lon)
{
    // Written so that NaN falls outside too.
    if (!(std::fabs(lat) <= kLatitudeLimit))
        return QStringLiteral("latitude %1 lies outside -90 ... 90")
            .arg(QString::fromStdString(formatDecimal(lat)));
    if (!(std::fabs(lon) <= kLongitudeLimit))
        return QStringLiteral("longitude %1 lies outside -180 ... 180")
            .arg(QString::fromStdString(formatDecimal(lon)));
    return QString();
}
