#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace mapserver {

// Pages and pictures are pure functions of their view and the data files, so
// any HTTP cache may keep them; these tie the validators to the data.
struct DataVersion {
    std::string text;         // one line per file: name, bytes, modification time
    std::time_t modified = 0; // the newest file's
};

// Reads the files' sizes and times; MapDataError when one cannot be read.
DataVersion readDataVersion(const std::string& dir, const std::vector<std::string>& files);

// A strong entity tag, quoted, for the answer of kind to key under the version.
std::string entityTag(const DataVersion& version, const std::string& kind, const std::string& key);

// True when an If-None-Match header names the tag (weak comparison, as for GET) or is "*".
bool matchesIfNoneMatch(const std::string& header, const std::string& tag);

// An HTTP date: "Tue, 15 Dec 2026 13:27:13 GMT".
std::string httpDate(std::time_t t);

} // namespace mapserver
