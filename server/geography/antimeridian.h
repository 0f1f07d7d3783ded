#pragma once

#include "geo_types.h"

#include <vector>

// The data cuts shapes at ±180° but some rings still step across it (an edge
// from 179.8° to -180°), and rings round a pole end half a turn from where they
// began. Read naively, such an edge spans the whole map and an even-odd fill
// swaps land and sea in a band around the world.

// The ring as pieces inside -180 ... 180, each to be filled even-odd: longitudes
// made continuous, a ring round a pole closed along that pole, then cut into
// whole-turn shifts of the world box.
std::vector<GeoLine> splitRingAtAntimeridian(const GeoLine& ring);

// The line's runs, broken where it steps across ±180° and without the
// stretches that only follow the cut along ±180°.
std::vector<GeoLine> splitLineAtAntimeridian(const GeoLine& line);
