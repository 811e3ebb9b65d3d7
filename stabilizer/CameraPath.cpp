#include "stabilizer/CameraPath.h"

#include <algorithm>
#include <cmath>

std::mutex CameraPathMutex;

CameraPath CameraPathX(true);
CameraPath CameraPathY(true);
CameraPath CameraPathAngle(false);
CameraPath CameraPathAngleDeg(false);

namespace {

// Writes the manual path points into the padded path (frame k at index
// L + k): straight lines between the points of a section, the last point on
// its own.  Points may lie anywhere; only what falls inside the buffer is written.
void ApplyManualPoints(std::vector<double>& path, size_t L, size_t N, const std::vector<PathSection>& sections)
{
    const int64_t size = static_cast<int64_t>(path.size());
    const int64_t firstFrame = static_cast<int64_t>(L);
    const int64_t lastFrame = static_cast<int64_t>(L + N) - 1;
    const auto put = [&](int64_t i, double v) {
        if (i >= 0 && i < size)
            path[static_cast<size_t>(i)] = v;
    };
    bool startsAtFirst = false;
    bool endsAtLast = false;

    for (const PathSection& section : sections) {
        auto point = section.Points.begin();
        if (point == section.Points.end())
            continue;
        int64_t O = firstFrame + static_cast<int64_t>(point->FrameNr);
        double P = point->Value;
        for (++point; point != section.Points.end(); ++point) {
            const int64_t R = firstFrame + static_cast<int64_t>(point->FrameNr);
            const double V = point->Value;
            const bool forward = R >= O;
            const int64_t s = forward ? O : R;
            const int64_t e = forward ? R : O;
            const double vs = forward ? P : V;
            const double ve = forward ? V : P;
            if (s == firstFrame)
                startsAtFirst = true;
            if (e == lastFrame)
                endsAtLast = true;
            if (s == e) {
                put(s, vs);
            } else {
                // Values from vs at s towards ve; e itself is left to the next write.
                const int64_t c = e - s;
                const double inv = 1.0 / static_cast<double>(c);
                const int64_t from = std::max<int64_t>(0, -s);
                const int64_t to = std::min<int64_t>(c, size - s);
                for (int64_t l = from; l < to; ++l)
                    path[static_cast<size_t>(s + l)] = (static_cast<double>(c - l) * vs + static_cast<double>(l) * ve) * inv;
            }
            O = R;
            P = V;
        }
        put(O, P);
    }

    if (startsAtFirst && L > 0)
        std::fill(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(L), path[L]);
    if (endsAtLast)
        std::fill(path.begin() + static_cast<std::ptrdiff_t>(L + N), path.end(), path[L + N - 1]);
}

// Filters a padded input (frame k at index L + k) so that the output lines up
// with the input's frames.  A stage whose cascade lags by more than the
// padding L (the wide second stage of type 5) is fed the input widened at
// both ends by the difference, flat at the end values, and its output is cut
// back to the input's layout.  Every other stage filters the input as it is.
void FilterAligned(PathFilterStage& stage, const std::vector<double>& input, const FlowSettings& flow, size_t L)
{
    const size_t lag = stage.Lag();
    if (!stage.Enabled || lag <= L || input.empty() || !stage.Smooths(input.size(), flow)) {
        stage.Filter(input, flow);
        return;
    }
    const size_t extra = lag - L;
    std::vector<double> wide(input.size() + 2 * extra);
    std::fill_n(wide.begin(), extra, input.front());
    std::copy(input.begin(), input.end(), wide.begin() + static_cast<std::ptrdiff_t>(extra));
    std::fill(wide.end() - static_cast<std::ptrdiff_t>(extra), wide.end(), input.back());
    stage.FilterWithLag(wide, flow, lag);
    stage.Output.erase(stage.Output.begin(), stage.Output.begin() + static_cast<std::ptrdiff_t>(extra));
    stage.Output.resize(input.size());
}

void SetStage(PathFilterStage& stage, int32_t windowSize, size_t order)
{
    stage.WindowSize = static_cast<size_t>(windowSize);
    stage.Order = order;
    stage.Enabled = true;
}

// Half the room the crop window leaves inside the frame, in whole units.
double CropRoom(double limit, double cropFactor)
{
    return std::floor((limit - limit / cropFactor) * 0.5);
}

double MarginFor(double room, double c, double extra)
{
    // Both sides computed, then chosen: the sign of c is noise to a branch predictor.
    const double positive = room - c + extra;
    const double other = room + c - extra;
    return std::ceil(c > 0 ? positive : other);
}

// The margin of every corrected frame; with no limit nothing fits.
void FillMargins(std::vector<double>& margin, const std::vector<double>& correction, double limit, double cropFactor,
                 double extra)
{
    const size_t n = correction.size();
    if (limit == 0.0) {
        std::fill_n(margin.begin(), n, 0.0);
        return;
    }
    const double room = CropRoom(limit, cropFactor);
    for (size_t k = 0; k < n; ++k)
        margin[k] = MarginFor(room, correction[k], extra);
}

}  // namespace

double PathMargin(double limit, double cropFactor, double c, double extra)
{
    return limit == 0.0 ? 0.0 : MarginFor(CropRoom(limit, cropFactor), c, extra);
}

void ZeroRanges(std::vector<double>& buffer, size_t base, const std::vector<IgnoreSection>& sections)
{
    const int64_t size = static_cast<int64_t>(buffer.size());
    for (const IgnoreSection& section : sections) {
        const int64_t from = std::max<int64_t>(static_cast<int64_t>(base) + section.Start, 0);
        const int64_t to = std::min<int64_t>(static_cast<int64_t>(base) + section.End, size);
        if (from < to)
            std::fill(buffer.begin() + from, buffer.begin() + to, 0.0);
    }
}

CameraPath::CameraPath(bool isTranslation)
    : IsTranslation(isTranslation)
{
}

CameraPath::~CameraPath() = default;

void CameraPath::Configure(ProjectSettings* project, FlowSettings* settings, int extraMargin)
{
    std::lock_guard<std::mutex> lock(CameraPathMutex);
    ExtraMargin = extraMargin;
    Export = &project->ExportParameters;
    Flow = settings;
    Smoothing = *settings;
    GlobalIgnore = project->IgnoreSections;
    EnGlobalIgnoreList = project->EnGlobalIgnoreList;
    CropFactor = project->ExportParameters.CropFactor;

    // Only a hand-edited project holds other values; without this a channel
    // could be left with no main filter at all.
    const int32_t a = std::max<int32_t>(settings->AvgPathImages, 1);
    const int32_t type = std::clamp<int32_t>(settings->AvgPathOrder, 1, 5);

    BlendFrames = 18 * a;
    SetStage(Stages[0], 2 * a + 1, type <= 3 ? static_cast<size_t>(type) : 3);
    switch (type) {
    case 4:
        SetStage(Stages[1], 3 * a + 1, 2);
        BlendFrames = 8 * a;
        break;
    case 5:
        SetStage(Stages[1], 7 * a + 1, 3);
        break;
    default:
        Stages[1].Enabled = false;
        break;
    }
}

void CameraPath::Smooth(const std::vector<double>& motion, double limit, double fps)
{
    std::lock_guard<std::mutex> lock(CameraPathMutex);
    Limit = limit;
    Fps = fps;
    Motion = motion;
    const size_t N = Motion.size();
    if (N == 0) {
        CamPath.clear();
        UsedMotion.clear();
        ModifiedPath.clear();
        for (PathFilterStage* stage : {&Stages[0], &Stages[1], &Stages[2], &Final}) {
            if (stage != &Final && !stage->Enabled)
                continue;
            stage->Output.clear();
            stage->Correction.clear();
            stage->Margin.clear();
            stage->Weights.clear();
        }
        return;
    }

    // Padding: the lag of stage 1's cascade, so its output lines up with the frames.
    const size_t w = Stages[0].WindowSize;
    const size_t o = Stages[0].Order;
    const size_t L = (o * (w - o + 1)) / 2 + (o == 3 ? 2 : 0);
    for (PathFilterStage& stage : Stages)
        stage.Padding = L;

    CamPath.resize(N);
    UsedMotion.resize(N);
    ModifiedPath.resize(N);
    const size_t padded = N + 2 * L;

    std::vector<double> motionPadded(padded, 0.0);
    std::copy(Motion.begin(), Motion.end(), motionPadded.begin() + static_cast<std::ptrdiff_t>(L));
    const FlowSettings& flow = Smoothing;
    if (EnGlobalIgnoreList)
        ZeroRanges(motionPadded, L, GlobalIgnore);
    if (flow.EnableIgnoreSections)
        ZeroRanges(motionPadded, L, flow.IgnoreSections);
    std::copy_n(motionPadded.begin() + static_cast<std::ptrdiff_t>(L), N, UsedMotion.begin());

    std::vector<double> path(padded);
    double sum = 0.0;
    for (size_t i = 0; i < padded; ++i) {
        sum += motionPadded[i];
        path[i] = sum;
    }

    if (flow.EnableManualPath && !flow.ManualPath.empty())
        ApplyManualPoints(path, L, N, flow.ManualPath);
    std::copy_n(path.begin() + static_cast<std::ptrdiff_t>(L), N, ModifiedPath.begin());

    if (flow.UseStartValue && L > 0)
        std::fill(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(L), flow.StartValue);
    if (flow.UseEndValue)
        std::fill(path.begin() + static_cast<std::ptrdiff_t>(L + N), path.end(), flow.EndValue);

    Stages[0].Filter(path, flow);

    sum = 0.0;
    for (size_t k = 0; k < N; ++k) {
        sum += UsedMotion[k];
        CamPath[k] = sum;
    }

    FilterAligned(Stages[1], Stages[0].Output, flow, L);
    Stages[2].Filter(Stages[1].Output, flow);

    for (PathFilterStage& stage : Stages) {
        if (!stage.Enabled)
            continue;
        stage.Output.erase(stage.Output.begin(), stage.Output.begin() + static_cast<std::ptrdiff_t>(L));
        stage.Output.resize(N);
        stage.ComputeCorrection(UsedMotion, CamPath);
        FillMargins(stage.Margin, stage.Correction, Limit, CropFactor, 0.0);
        stage.ComputeWeights(BlendFrames, flow.IgnoreStartFramesMargin);
    }

    // Stage 2 where it fits the crop margin, stage 1 elsewhere.
    const int32_t Q = BlendFrames;
    const double t = 1.0 / static_cast<double>(Q);
    Final.Output.resize(N);
    if (Stages[1].Enabled) {
        for (size_t k = 0; k < N; ++k) {
            const int32_t weight = Stages[1].Weights[k];
            Stages[0].Weights[k] = Q - weight;
            Final.Output[k] = (static_cast<double>(weight) * Stages[1].Output[k] + static_cast<double>(Q - weight) * Stages[0].Output[k]) * t;
        }
    } else {
        std::copy_n(Stages[0].Output.begin(), N, Final.Output.begin());
    }

    Final.ComputeCorrection(UsedMotion, CamPath);
    FillMargins(Final.Margin, Final.Correction, Limit, CropFactor, ExtraMargin);
}

namespace {

// At least 5 frames, and every stage consistent by the given test.
template <typename Consistent>
bool ValidRecord(const CameraPath& path, Consistent consistent)
{
    const size_t n = path.CamPath.size();
    if (n != path.Motion.size() || n < 5)
        return false;
    for (const PathFilterStage& stage : path.Stages) {
        if (!consistent(stage, n))
            return false;
    }
    return true;
}

}  // namespace

bool CameraPath::IsValid() const
{
    return ValidRecord(*this, [](const PathFilterStage& stage, size_t n) { return stage.IsConsistent(n); });
}

bool CameraPath::IsValidLocked() const
{
    return ValidRecord(*this, [](const PathFilterStage& stage, size_t n) { return stage.IsConsistentLocked(n); });
}

void CameraPath::Clear()
{
    Motion.clear();
    UsedMotion.clear();
    CamPath.clear();
    ModifiedPath.clear();
}
