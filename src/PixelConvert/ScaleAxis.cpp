// The filter of each axis: which inputs each output reads and their Q14
// weights.
#include "ScaleRows.h"

#include <algorithm>
#include <cmath>

namespace pixelconvert::scale {

namespace {

double Cube(double x)
{
    return x <= 0.0 ? 0.0 : x * x * x;
}

// The cubic B-spline at distance x from a tap.
double Spline(double x)
{
    return (Cube(x + 2) - 4 * Cube(x + 1) + 6 * Cube(x) - 4 * Cube(x - 1)) / 6;
}

// Collects each output position's (input, weight) list into a window of
// consecutive inputs and Q14 weights that sum to exactly 16384.
class AxisBuilder {
public:
    AxisBuilder(std::int32_t inputs, std::int32_t outputs, std::int32_t taps, bool evenTaps)
        : inputs(inputs), window(std::min(taps, inputs))
    {
        axis.taps = evenTaps ? window + window % 2 : window;
        axis.start.resize(static_cast<std::size_t>(outputs));
        axis.weights.assign(static_cast<std::size_t>(outputs) * axis.taps, 0);
    }

    // tapIndex and weight pairs for output i; first is the lowest input used.
    void Set(std::int32_t i, std::int32_t first, const std::int32_t* index, const double* weight,
             int count)
    {
        const std::int32_t start = std::clamp(first, 0, inputs - window);
        axis.start[i] = start;
        double exact[64] = {};
        for (int k = 0; k < count; ++k) exact[index[k] - start] += weight[k];
        double total = 0;
        for (int k = 0; k < window; ++k) total += exact[k];
        std::int16_t* w = &axis.weights[static_cast<std::size_t>(i) * axis.taps];
        std::int32_t sum = 0;
        int largest = 0;
        for (int k = 0; k < window; ++k) {
            w[k] = static_cast<std::int16_t>(std::lround(exact[k] / total * kWeightOne));
            sum += w[k];
            if (w[k] > w[largest]) largest = k;
        }
        w[largest] = static_cast<std::int16_t>(w[largest] + kWeightOne - sum);
    }

    Axis axis;

private:
    std::int32_t inputs;
    std::int32_t window;
};

// The box of inputs output i covers: the inputs whose centres lie in it,
// counting one whose centre is on the far border only when the border does
// not fall exactly between two inputs.
void BoxBounds(std::int64_t inputs, std::int64_t outputs, std::int64_t i, std::int32_t* first,
               std::int32_t* last)
{
    *first = static_cast<std::int32_t>(inputs * i / outputs);
    const std::int64_t end = inputs * (i + 1);
    *last = static_cast<std::int32_t>(end % outputs != 0 ? end / outputs : end / outputs - 1);
}

}  // namespace

Axis BoxAxis(std::int32_t inputs, std::int32_t outputs, bool evenTaps)
{
    std::int32_t taps = 1;
    for (std::int32_t i = 0; i < outputs; ++i) {
        std::int32_t first = 0;
        std::int32_t last = 0;
        BoxBounds(inputs, outputs, i, &first, &last);
        taps = std::max(taps, last - first + 1);
    }
    AxisBuilder builder(inputs, outputs, taps, evenTaps);
    std::int32_t index[64];
    double weight[64];
    for (std::int32_t i = 0; i < outputs; ++i) {
        std::int32_t first = 0;
        std::int32_t last = 0;
        BoxBounds(inputs, outputs, i, &first, &last);
        const int count = last - first + 1;
        for (int k = 0; k < count; ++k) {
            index[k] = first + k;
            weight[k] = 1.0;
        }
        builder.Set(i, first, index, weight, count);
    }
    return builder.axis;
}

Axis SplineAxis(std::int32_t inputs, std::int32_t outputs, bool evenTaps)
{
    AxisBuilder builder(inputs, outputs, 4, evenTaps);
    const double step = outputs > 1 ? static_cast<double>(inputs - 1) / (outputs - 1) : 0.0;
    for (std::int32_t i = 0; i < outputs; ++i) {
        // Output 0 and the last output sit on the first and the last input;
        // a single output sits in the middle.
        const double at = outputs > 1 ? i * step : (inputs - 1) / 2.0;
        const std::int32_t whole = static_cast<std::int32_t>(at);
        const double fraction = at - whole;
        std::int32_t index[4];
        double weight[4];
        for (int k = -1; k <= 2; ++k) {
            index[k + 1] = std::clamp(whole + k, 0, inputs - 1);
            weight[k + 1] = Spline(k - fraction);
        }
        builder.Set(i, whole - 1, index, weight, 4);
    }
    return builder.axis;
}

}  // namespace pixelconvert::scale
