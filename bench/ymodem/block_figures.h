#pragma once
// Mean, median, 90th percentile, standard deviation and largest of a series of
// per-block times.

#include <vector>

struct BlockFigures {
    int count = 0;
    double mean = 0;
    double median = 0;
    double p90 = 0;
    double sd = 0;
    double max = 0;
};

BlockFigures FiguresOf(std::vector<double> ms);
