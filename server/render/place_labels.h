#pragma once

#include "label_layout.h"
#include "places.h"
#include "view_frame.h"

#include <QRectF>

#include <string_view>
#include <vector>

struct TextStyle;

// A place chosen for the map: its dot and where its name goes.
struct PlaceLabel {
    const Place* place;
    std::string_view name;
    QRectF dot;
    QRectF text;
    const TextStyle* style;
};

// The places the view has room for, highest ranked first: each dot and name
// clear of everything taken in layout before (which it then takes), at most
// one label per few thousand pixels.
std::vector<PlaceLabel> choosePlaceLabels(const Places& places, const ViewFrame& view,
                                          LabelLayout& layout);
