#pragma once
// A bar chart as inline SVG that reads without hovering: a value axis with
// round ticks, dates under the bars, negative values hanging below the
// zero line as hatched and outlined bars, so that they differ from the
// others by more than their colour.

#include <cstdint>
#include <string>
#include <vector>

namespace qst {

struct Bar {
  std::string label;  // for its hover title (UTF-8, not escaped)
  int64_t value = 0;
  std::string tick;   // shown under it where there is room ("" for none)
  bool major = false; // a tick placed before the others (a new year)
};

struct ChartStyle {
  bool kilobytes = false;   // the values are kilobytes: the axis shows KB, MB, GB
  std::string description;  // the chart as text, for screen readers (UTF-8, not escaped)
};

// The chart's frame is a fixed 320 by 150, 270 of it the plot's width; it
// is drawn at the width of its box, which the page keeps at 21rem (336
// pixels) or more, so up to kMaxBars bars (and the whole history's 120
// months and one bar of undated days) keep at least 2 pixels each.
constexpr size_t kMaxBars = 120;

std::string BarChart(const std::vector<Bar>& bars, const ChartStyle& style);

// The ticks placed under the bars: their indexes, left to right. Majors
// first, then the others where they keep clear of every placed one.
std::vector<size_t> PlacedTicks(const std::vector<Bar>& bars, double bar_width, double label_width);

}  // namespace qst
