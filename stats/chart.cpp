#include "stats/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stats/numbers.h"

namespace qst {
namespace {

// The frame: the value labels to the left of the plot, the dates below it.
constexpr double kWidth = 320, kHeight = 150;
constexpr double kPlotLeft = 46, kPlotRight = 316, kPlotTop = 8, kPlotBottom = 124;
constexpr double kFont = 10;
// About the width of a date label at that size, with a gap.
constexpr double kTickLabelWidth = 40;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

// Axis labels stay short to fit left of the plot: "9,500", "12.5k", "1.2M";
// kilobytes up to TB ("683 TB"). An axis is written in one unit, that of
// its largest tick: "5k" beside "10k", never "5,000"; "0.5 MB" beside
// "1 MB", never "512 KB".
std::string AxisText(int64_t value, bool kilobytes, int64_t largest) {
  const double magnitude = std::fabs(static_cast<double>(value));
  if (kilobytes) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    int unit = 0;
    double divisor = 1;
    for (double top = static_cast<double>(largest); unit < 3 && top >= 1024; top /= 1024) {
      divisor *= 1024;
      ++unit;
    }
    // Below ten of the unit the steps may be halves of it.
    const double places = static_cast<double>(largest) / divisor < 10 ? 10 : 1;
    const double rounded = std::round(magnitude / divisor * places) / places;
    return (value < 0 ? "-" : "") + (rounded >= 1000 ? Grouped(static_cast<int64_t>(rounded)) : Number(rounded)) + " " +
           kUnits[unit];
  }
  if (largest < 10000 || value == 0) return Grouped(value);
  static const char* const kSuffixes[] = {"k", "M", "G"};
  int suffix = -1;
  double divisor = 1;
  for (double scaled = static_cast<double>(largest); suffix < 2 && scaled >= 1000; scaled /= 1000) {
    divisor *= 1000;
    ++suffix;
  }
  // As many decimals as the steps of an axis that size need ("1.25M", "12.5k", "150k").
  const double top = static_cast<double>(largest) / divisor;
  const double places = top < 10 ? 100 : top < 100 ? 10 : 1;
  const double rounded = std::round(magnitude / divisor * places) / places;
  return (value < 0 ? "-" : "") + Number(rounded) + kSuffixes[suffix];
}

// The value as the hover title gives it: exact, or kilobytes in a unit.
std::string TitleText(int64_t value, bool kilobytes) { return kilobytes ? KilobytesText(value) : Grouped(value); }

}  // namespace

std::vector<size_t> PlacedTicks(const std::vector<Bar>& bars, double bar_width, double label_width) {
  std::vector<double> placed;  // centres
  std::vector<size_t> chosen;
  const auto centre = [&](size_t i) { return (static_cast<double>(i) + 0.5) * bar_width; };
  const double span = static_cast<double>(bars.size()) * bar_width;
  const auto fits = [&](size_t i) {
    const double x = centre(i);
    // Kept inside the plot, with half a label on each side.
    if (x - label_width / 2 < -kPlotLeft + 4 || x + label_width / 2 > span + 4) return false;
    for (double other : placed) {
      if (std::fabs(other - x) < label_width) return false;
    }
    return true;
  };
  for (bool major : {true, false}) {
    // From the newest back: the newest days matter most.
    for (size_t i = bars.size(); i-- > 0;) {
      if (bars[i].tick.empty() || bars[i].major != major || !fits(i)) continue;
      placed.push_back(centre(i));
      chosen.push_back(i);
    }
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

std::string BarChart(const std::vector<Bar>& bars, const ChartStyle& style) {
  int64_t lowest = 0, highest = 0;
  for (const Bar& bar : bars) {
    lowest = std::min(lowest, bar.value);
    highest = std::max(highest, bar.value);
  }
  const std::vector<int64_t> ticks = AxisTicks(lowest, highest, style.kilobytes);
  const double bottom_value = static_cast<double>(ticks.front()), top_value = static_cast<double>(ticks.back());
  const auto y_of = [&](double value) {
    return kPlotBottom - (value - bottom_value) / (top_value - bottom_value) * (kPlotBottom - kPlotTop);
  };
  std::string out = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) +
                    "\" role=\"img\" aria-label=\"" + HtmlEscaped(style.description) + "\">";
  // The value axis: a grid line and a label at every tick.
  int64_t largest = 0;
  for (int64_t tick : ticks) largest = std::max<int64_t>(largest, tick < 0 ? -tick : tick);
  for (int64_t tick : ticks) {
    const std::string y = Number(y_of(static_cast<double>(tick)));
    out += "<line class=\"grid\" x1=\"" + Number(kPlotLeft) + "\" x2=\"" + Number(kPlotRight) + "\" y1=\"" + y +
           "\" y2=\"" + y + "\"/>";
    out += "<text class=\"value\" x=\"" + Number(kPlotLeft - 4) + "\" y=\"" + Number(y_of(static_cast<double>(tick)) + kFont * 0.35) +
           "\">" + HtmlEscaped(AxisText(tick, style.kilobytes, largest)) + "</text>";
  }
  const double bar_width = (kPlotRight - kPlotLeft) / static_cast<double>(std::max<size_t>(bars.size(), 1));
  const double gap = bar_width >= 4 ? 1 : 0;
  const double zero = y_of(0);
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    if (bar.value == 0) continue;
    const double end = y_of(static_cast<double>(bar.value));
    const double top = std::min(end, zero), height = std::fabs(end - zero);
    out += std::string("<rect") + (bar.value < 0 ? " class=\"negative\"" : "") + " x=\"" +
           Number(kPlotLeft + static_cast<double>(i) * bar_width + gap / 2) + "\" y=\"" + Number(top) +
           "\" width=\"" + Number(bar_width - gap) + "\" height=\"" + Number(std::max(height, 0.5)) + "\"><title>" +
           HtmlEscaped(bar.label) + ": " + HtmlEscaped(TitleText(bar.value, style.kilobytes)) + "</title></rect>";
  }
  out += "<line class=\"zero\" x1=\"" + Number(kPlotLeft) + "\" x2=\"" + Number(kPlotRight) + "\" y1=\"" + Number(zero) +
         "\" y2=\"" + Number(zero) + "\"/>";
  // The date axis: a mark and a label under the bars that have room.
  for (size_t i : PlacedTicks(bars, bar_width, kTickLabelWidth)) {
    const std::string x = Number(kPlotLeft + (static_cast<double>(i) + 0.5) * bar_width);
    out += "<line class=\"mark\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + Number(kPlotBottom) + "\" y2=\"" +
           Number(kPlotBottom + 4) + "\"/>";
    out += "<text class=\"date\" x=\"" + x + "\" y=\"" + Number(kPlotBottom + 6 + kFont) + "\">" +
           HtmlEscaped(bars[i].tick) + "</text>";
  }
  return out + "</svg>";
}

}  // namespace qst
