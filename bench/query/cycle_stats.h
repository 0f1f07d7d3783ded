#pragma once

#include <vector>

struct CycleStats {
    double median = 0;
    double p90 = 0;
};

// Nearest-rank percentiles of the samples; all zero when there are none.
CycleStats summarize(std::vector<double> samples);
