#include "draw_address.h"

#include "number_text.h"

std::string BuildDrawAddress(std::string_view serverBase, const MapView& view)
{
    std::string address(serverBase);
    address += view.Retriever;
    address += "rq=draw&lat=" + FormatDecimal(view.cLat);
    address += "&long=" + FormatDecimal(view.cLong);
    address += "&zoom=" + FormatInteger(view.ZoomCurrent);
    address += "&width=" + std::to_string(kMapWidth);
    address += "&height=" + std::to_string(kMapHeight);
    return address;
}
