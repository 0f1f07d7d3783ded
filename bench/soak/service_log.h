#pragma once

#include <QString>

#include <vector>

// The service's own time for the two requests of one query, as its request log states it.
struct ServedQuery {
    double pageMs;
    double imageMs;
};

// Reads the bundled service's request log ("GET TARGET STATUS BYTES B TIME ms" a line): the
// n-th map page request and the n-th image request make the n-th query. Empty when the log
// holds no such lines, as with the stand-in service.
std::vector<ServedQuery> readServedQueries(const QString& logPath);
