/*
 * Loads the two map data files from one folder, parsing the places on a second thread while the
 * calling thread builds the world map. A file that cannot be opened or parsed ends in a
 * MapDataError that names it and the script to run.
 */
#include "map_data.h"

#include "server_errors.h"

#include <filesystem>
#include <fstream>
#include <future>

namespace {

std::string ReadWhole(const std::filesystem::path& path)
{
    // Opening at the end makes tellg give the file's size; the read needs the seek back to 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw MapDataError("missing map data file " + path.string() + ": run " + kFetchScript);
    std::string text(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw MapDataError("cannot read map data file " + path.string());
    return text;
}

template <class T, class Parse> T Prepared(const std::filesystem::path& path, Parse parse)
{
    const std::string text = ReadWhole(path);
    try {
        return parse(text);
    } catch (const MapDataError& e) {
        throw MapDataError(path.string() + ": " + e.what() + "; run " + kFetchScript + " to reinstall it");
    }
}

} // namespace

MapData LoadMapData(const std::string& dir)
{
    const std::filesystem::path root(dir);
    // The task borrows root. If building the world throws, the future's destructor still waits for
    // the task, and root is destroyed after it.
    auto places = std::async(std::launch::async, [&] {
        return Prepared<Places>(root / kPlacesFile, [](const std::string& t) { return Places::Parse(t); });
    });
    WorldMap world = Prepared<WorldMap>(root / kCountriesFile, [](const std::string& t) {
        return WorldMap::Build(ParseTopology(t));
    });
    // get() waits for the places and rethrows here whatever their parsing threw.
    return {std::move(world), places.get()};
}
