/*
 * Formats the view's stored centre, latitude first, without limiting it to the poles.
 */
#include "centre_text.h"

#include "number_text.h"

std::string centreText(const MapView& view)
{
    return formatDecimal(view.centreLat) + ", " + formatDecimal(view.centreLon);
}
