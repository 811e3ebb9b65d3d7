#pragma once
// Walks samples whose pixel column changes monotonically with their index,
// one run of samples per pixel column, and finds each run's lowest and
// highest value.  Only a few samples per run are mapped to pixels (to find
// where the run ends), so a long series costs little more than one pass over
// its values.

namespace ColumnRuns {

// Calls visit(first, last, low, high) for every run of [from, to] that
// shares one pixel column: first and last index of the run, and the index of
// its lowest and of its highest value (the first of equal ones).  column(i)
// must be monotonic in i; value(i) is compared with < and >, so a NaN is
// never an extreme unless it opens the run.
template <typename ColumnOf, typename ValueOf, typename Visit>
void ForEach(int from, int to, ColumnOf column, ValueOf value, Visit visit)
{
    for (int first = from; first <= to;) {
        const double here = column(first);
        // Gallop ahead while still in the column, then bisect the last step.
        int inside = first;
        int step = 1;
        while (to - inside >= step && column(inside + step) == here) {
            inside += step;
            step *= 2;
        }
        int outside = inside + step < to + 1 ? inside + step : to + 1;
        while (outside - inside > 1) {
            const int mid = inside + (outside - inside) / 2;
            if (column(mid) == here)
                inside = mid;
            else
                outside = mid;
        }
        const int last = inside;

        int low = first;
        int high = first;
        double lowValue = value(first);
        double highValue = lowValue;
        for (int i = first + 1; i <= last; ++i) {
            const double v = value(i);
            if (v < lowValue) {
                lowValue = v;
                low = i;
            }
            if (v > highValue) {
                highValue = v;
                high = i;
            }
        }
        visit(first, last, low, high);
        first = last + 1;
    }
}

}  // namespace ColumnRuns
