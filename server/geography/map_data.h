#pragma once

#include "places.h"
#include "water.h"
#include "world_map.h"

#include <string>

inline constexpr const char* kCountriesFile = "countries-10m.json";
inline constexpr const char* kPlacesFile = "cities1000.txt";
inline constexpr const char* kWaterFile = "water-50m.json";
inline constexpr const char* kFetchScript = "scripts/fetch-map-data.sh";

struct MapData {
    WorldMap world;
    Water water;
    Places places;
};

// Reads and prepares the geography in dir; MapDataError naming the missing or
// broken file and the script that installs it.
MapData loadMapData(const std::string& dir);
