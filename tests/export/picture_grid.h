#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/frame.h"

// Two pictures of the same project time drawn by different renderers (the preview and the export,
// at different sizes, one of them through a lossy encode) compared on a coarse grid of block
// averages, so that sizes, edge filtering and encode loss do not count but a panel, an inset, a
// look or a background in the wrong place does.
namespace glimra::exporter::testing {

// Block averages of a picture on a grid `columns` wide and as many rows as its shape gives.
struct PictureGrid {
    int width = 0;
    int height = 0;
    std::vector<double> values;  // red, green, blue per cell

    // The mean of a channel (0 red, 1 green, 2 blue) over the cells.
    double mean(int channel) const {
        double sum = 0;
        for (size_t cell = size_t(channel); cell < values.size(); cell += 3)
            sum += values[cell];
        return values.empty() ? 0 : sum / double(values.size() / 3);
    }
};

inline PictureGrid pictureGrid(const graphics::Frame& frame, int columns) {
    PictureGrid grid;
    if (!frame)
        return grid;
    grid.width = columns;
    grid.height = std::max(1, int(std::lround(double(columns) * frame.height() / frame.width())));
    grid.values.assign(size_t(grid.width * grid.height * 3), 0);
    for (int gy = 0; gy < grid.height; ++gy) {
        for (int gx = 0; gx < grid.width; ++gx) {
            const int x0 = gx * frame.width() / grid.width, x1 = (gx + 1) * frame.width() / grid.width;
            const int y0 = gy * frame.height() / grid.height, y1 = (gy + 1) * frame.height() / grid.height;
            double sum[3] = {0, 0, 0};
            int count = 0;
            for (int y = y0; y < std::max(y1, y0 + 1); ++y) {
                for (int x = x0; x < std::max(x1, x0 + 1); ++x) {
                    const uint32_t p = frame.pixel(x, y);
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                    ++count;
                }
            }
            for (int c = 0; c < 3; ++c)
                grid.values[size_t((gy * grid.width + gx) * 3 + c)] = sum[c] / count;
        }
    }
    return grid;
}

// The share of the grid's cells in which the pictures differ by more than `tolerance` levels in
// some channel; 1 when their shapes differ.
inline double differingCells(const graphics::Frame& a, const graphics::Frame& b, int columns, double tolerance) {
    const PictureGrid ga = pictureGrid(a, columns), gb = pictureGrid(b, columns);
    if (ga.values.empty() || ga.width != gb.width || ga.height != gb.height)
        return 1;
    int differing = 0;
    for (size_t cell = 0; cell < ga.values.size(); cell += 3) {
        double largest = 0;
        for (size_t c = cell; c < cell + 3; ++c)
            largest = std::max(largest, std::abs(ga.values[c] - gb.values[c]));
        differing += largest > tolerance;
    }
    return double(differing) / double(ga.values.size() / 3);
}

// The mean absolute difference of the cells' channels, in levels; 255 when the shapes differ.
inline double meanCellDifference(const graphics::Frame& a, const graphics::Frame& b, int columns) {
    const PictureGrid ga = pictureGrid(a, columns), gb = pictureGrid(b, columns);
    if (ga.values.empty() || ga.width != gb.width || ga.height != gb.height)
        return 255;
    double sum = 0;
    for (size_t i = 0; i < ga.values.size(); ++i)
        sum += std::abs(ga.values[i] - gb.values[i]);
    return sum / double(ga.values.size());
}

}  // namespace glimra::exporter::testing
