/*
 * Joins the server base, the view's retriever and the draw parameters by plain concatenation, so
 * the retriever must end where "rq=" can follow directly.
 */
#include "draw_address.h"

#include "number_text.h"

std::string buildDrawAddress(std::string_view serverBase, const MapView& view)
{
    std::string address(serverBase);
    address += view.retriever;
    address += "rq=draw&lat=" + formatDecimal(view.centreLat);
    address += "&long=" + formatDecimal(view.centreLon);
    address += "&zoom=" + formatInteger(view.zoomCurrent);
    address += "&width=" + std::to_string(kMapWidth);
    address += "&height=" + std::to_string(kMapHeight);
    return address;
}
