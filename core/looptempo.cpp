// SPDX-License-Identifier: MIT
#include "core/looptempo.h"

#include "core/loopfit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace metrilo {

namespace {

// The tempos looked at, in quarter beats per minute, on a grid of steps of 0.5 %.
constexpr double kSlowestBpm = 30;
constexpr double kFastestBpm = 320;
constexpr double kTempoGridRatio = 1.005;
// The tempo prior: a bell over the octaves around the middle of the preferred range, as wide as
// the range plus this many octaves, and a weight for tempos outside the range itself.
constexpr double kPriorExtraOctaves = 0.5;
constexpr double kOutsideRangeWeight = 0.6;
// A reading that cuts a loop at whole measures counts up to this much more: loops are cut so.
constexpr double kWholeMeasureWeight = 1.5;
// A reading at which a loop holds a whole number of its pulses (beats, or the eighths or
// sixteenths that its signature counts) counts up to this much more: a loop cut off its
// measures is mostly still cut at a beat.
constexpr double kWholePulseWeight = 1.2;
// The comb's teeth: the beat period and its next multiples.
constexpr int kCombTeeth = 4;
// The longest lag the periodicity looks at, in seconds: a comb of four teeth at 60 BPM.
constexpr double kLongestLagSeconds = 4.0;
// Below this peak level a file is silent (-60 dBFS).
constexpr double kSilenceLevel = 0.001;
// Below this change ratio a sound without pulse is a drone rather than noise.
constexpr double kDroneChangeRatio = 0.055;
// A pulse is steady when the periodicity at its period exceeds what a random onset curve of
// the same length reaches: a floor, and a share that falls with the square root of its frames.
constexpr double kClarityFloor = 0.05;
constexpr double kClarityRandom = 0.5;
// Silence shorter than this before the music and after it is no padding.
constexpr double kLoopStartSeconds = 0.02;
// A file longer than this is a recording, not a loop: its grid is fitted straight, not around.
constexpr double kLongestLoopSeconds = 60;
// The onset curve's slow level is measured over this much on either side of a frame.
constexpr double kLevelHalfWindowSeconds = 0.1;
// An onset is looked for this far (as a share of a sixteenth) from its grid position.
constexpr double kBeatSearchShare = 0.3;
// The first stretch that the grid is fitted over, in beats.
constexpr double kFirstFitBeats = 16;
// The grid that the onsets are fitted to: sixteenths of the beat.
constexpr double kGridSubdivisions = 4;
// Whole measures: the relative tempo difference that a count of m measures may show from the
// onset tempo, at most kWholeTolerance and kWholeShare / m (so that the next count stays far),
// and only kLongWholeTolerance beyond kLongWholeMeasures, where the counts lie close together.
constexpr double kWholeTolerance = 0.015;
constexpr double kWholeShare = 0.3;
constexpr int kLongWholeMeasures = 64;
constexpr double kLongWholeTolerance = 0.0003;
// The onset points: peaks above this share of the highest.
constexpr double kOnsetPointShare = 0.1;
// An onset counts as on a grid point within this distance, linearly less the farther it lies,
// looked at for this many phases of the grid.
constexpr double kGridReachSeconds = 0.012;
constexpr int kGridPhases = 24;
// A loop's exact pulse count gives way to the fitted grid's tempo when that lies more than this
// many standard errors away.
constexpr double kGridSpread = 4;
// The music's span, cut by its sound rather than by its measures, holds whole measures only
// when their tempo agrees with the grid's within the grid's error, or at least within this.
constexpr double kSpanFloorPrecision = 1e-5;
// A whole measure count holds when its grid meets the onsets at least this well, as a share of
// how well the grid of the onsets' own tempo meets them.
constexpr double kWholeAlignmentShare = 0.5;
// The measure fit may choose another octave than the onsets when the onsets find it at least
// this good (as a share of their own best salience).
constexpr double kFitSalienceShare = 0.6;
// The measure fit may turn the onset tempo by three halves or two thirds only when its grid
// holds the onsets this much better.
constexpr double kTurnAlignmentRatio = 1.2;
// The share of the grid alignment in a tempo's salience; the rest is the autocorrelation's.
constexpr double kGridShare = 0.5;
// A low band whose mean onset strength is under this share of the whole band's holds next to
// nothing of the beat.
constexpr double kQuietLowBand = 0.02;
// A tempo at whose beats the low band's onsets lie, one on each beat, counts up to this much
// more; an onset counts within this distance of a beat (at most a sixteenth).
constexpr double kLowPulseWeight = 1.0;
constexpr double kLowPulseReachSeconds = 0.025;
// The whole band's share in the measure fit's periodicity; the low band has the rest.
constexpr double kWholeBandWeight = 0.25;
// The first sound's onset reaches over this much after the sound starts (the onset detector's
// window fills with it).
constexpr double kFirstOnsetSeconds = 0.03;
// The robust line fit: passes of reweighting, and the distance at which a beat no longer
// counts, in standard deviations of the beats about the line (from their median distance), and
// at least one frame of the onset curve (the onsets' own timing precision).
constexpr int kRobustPasses = 4;
constexpr double kRobustScale = 2.5;
constexpr double kMadToDeviation = 1.4826;
// Spans that differ by less than this are the same span.
constexpr double kSameSpanSeconds = 0.002;

double meanOf(std::span<const float> values)
{
    double sum = 0;
    for (float v : values)
        sum += std::isfinite(v) ? v : 0.0f;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The two bands' curves as one: each over its own mean, so the quiet low band counts as much as
// the loud whole, unless it holds next to nothing (hi-hats alone), where it would add noise.
std::vector<float> combined(
    std::span<const float> whole, std::span<const float> low, double wholeMean, double lowMean)
{
    std::vector<float> out(whole.size());
    const bool useLow = lowMean > kQuietLowBand * wholeMean;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        double v = wholeMean > 0 && std::isfinite(whole[i]) ? whole[i] / wholeMean : 0.0;
        if (useLow && i < low.size() && std::isfinite(low[i]))
            v += low[i] / lowMean;
        out[i] = static_cast<float>(v);
    }
    return out;
}

// The periodicity that the measure fit reads: each band's on its own, normalised, then mixed
// towards the low band, where the beat mostly is.
PeriodicityEvidence bandEvidence(std::span<const float> whole, std::span<const float> low,
    double framesPerSecond, double maxLagSeconds, bool circular)
{
    PeriodicityEvidence evidence
        = OnsetPeriodicity(whole, framesPerSecond, maxLagSeconds, circular);
    if (low.size() != whole.size())
        return evidence;
    const PeriodicityEvidence lowEvidence
        = OnsetPeriodicity(low, framesPerSecond, maxLagSeconds, circular);
    for (std::size_t i = 0; i < evidence.values.size() && i < lowEvidence.values.size(); ++i)
        evidence.values[i] = kWholeBandWeight * evidence.values[i]
            + (1 - kWholeBandWeight) * lowEvidence.values[i];
    return evidence;
}

// The onset curve with its slow level taken away: the peaks above it only, so that a loud
// passage does not count as one long onset.
std::vector<double> peaksOnly(std::span<const float> onsets, double framesPerSecond)
{
    const std::size_t n = onsets.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + (std::isfinite(onsets[i]) ? onsets[i] : 0.0);
    const auto half = static_cast<std::size_t>(
        std::max(1.0, std::round(kLevelHalfWindowSeconds * framesPerSecond)));
    std::vector<double> peaks(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i > half ? i - half : 0;
        const std::size_t to = std::min(n, i + half + 1);
        const double level = (prefix[to] - prefix[from]) / static_cast<double>(to - from);
        const double v = std::isfinite(onsets[i]) ? onsets[i] : 0.0;
        peaks[i] = std::max(0.0, v - level);
    }
    return peaks;
}

// The first sound's onset is measured against silence, or against nothing at the file's start:
// its strength is the whole spectrum's, not a change of it, and would outweigh every onset of
// the music. It counts at most as much as the strongest onset of the rest of the span.
void tameFirstOnset(std::vector<double> &peaks, double framesPerSecond, double soundStartSeconds,
    std::size_t first, std::size_t last)
{
    const auto from = std::max(first,
        static_cast<std::size_t>(std::max(0.0, std::floor(soundStartSeconds * framesPerSecond))));
    const auto to = std::min(
        last, from + static_cast<std::size_t>(std::ceil(kFirstOnsetSeconds * framesPerSecond)) + 1);
    if (to >= last)
        return;
    double rest = 0;
    for (std::size_t i = to; i < last; ++i)
        rest = std::max(rest, peaks[i]);
    for (std::size_t i = from; i < to; ++i)
        peaks[i] = std::min(peaks[i], rest);
}

double valueAt(const std::vector<double> &curve, double frame)
{
    if (!(frame >= 0) || curve.empty())
        return 0;
    const auto low = static_cast<std::size_t>(frame);
    if (low >= curve.size())
        return 0;
    if (low + 1 >= curve.size())
        return curve[low];
    const double part = frame - static_cast<double>(low);
    return curve[low] * (1 - part) + curve[low + 1] * part;
}

// The periodicity at a beat period: the mean over the comb's teeth that the evidence holds.
double salience(const PeriodicityEvidence &evidence, double maxLagSeconds, double periodSeconds)
{
    double sum = 0;
    int teeth = 0;
    for (int k = 1; k <= kCombTeeth; ++k) {
        if (k * periodSeconds > maxLagSeconds + 1e-9)
            break;
        sum += PeriodicityAt(evidence, k * periodSeconds);
        ++teeth;
    }
    return teeth > 0 ? sum / teeth : 0;
}

double tempoPrior(double bpm, const LoopTempoRequest &request)
{
    const double middle = std::sqrt(request.minBpm * request.maxBpm);
    const double width = kPriorExtraOctaves + std::log2(request.maxBpm / request.minBpm) / 2;
    const double octaves = std::log2(bpm / middle) / width;
    double weight = std::exp(-0.5 * octaves * octaves);
    if (bpm < request.minBpm * (1 - 1e-9) || bpm > request.maxBpm * (1 + 1e-9))
        weight *= kOutsideRangeWeight;
    return weight;
}

double wholeTolerance(int measures)
{
    if (measures > kLongWholeMeasures)
        return kLongWholeTolerance;
    return std::min(kWholeTolerance, kWholeShare / measures);
}

// The whole measures that `lengthSeconds` holds near `bpm`, through the measure fit among the
// counts whose tempo lies within the tolerance; 0 when none does.
LoopCandidate wholeMeasuresNear(
    double bpm, double lengthSeconds, double beatsPerMeasure, const PeriodicityEvidence &evidence)
{
    if (!(lengthSeconds > 0) || !(bpm > 0))
        return {};
    const double exact = lengthSeconds * bpm / (60 * beatsPerMeasure);
    const double rounded = std::round(exact);
    if (rounded < 1 || rounded > 2e9)
        return {};
    const double tolerance = wholeTolerance(static_cast<int>(rounded));
    if (std::fabs(exact / rounded - 1) > tolerance)
        return {};
    const LoopFit fit = FitLoop(
        { lengthSeconds, beatsPerMeasure, bpm / (1 + tolerance), bpm * (1 + tolerance), false },
        evidence);
    return fit.best;
}

// A beat grid: beat k lies at phase + k x period seconds.
struct BeatGrid
{
    double phaseSeconds = 0;
    double periodSeconds = 0;
    double periodError = 0; // the period's standard error in seconds; 0 before a fit
};

struct BeatTime
{
    double index = 0; // the beat's number on the grid
    double seconds = 0;
    double weight = 0;
};

// The grid's phase in a stretch of the peak curve (time of peaks[0] at `offsetSeconds`): the
// position where the beats meet the most onset strength.
double bestPhase(const std::vector<double> &peaks, double framesPerSecond, double offsetSeconds,
    double fromSeconds, double toSeconds, double periodSeconds)
{
    const double periodFrames = periodSeconds * framesPerSecond;
    const double from = (fromSeconds - offsetSeconds) * framesPerSecond;
    const double to = (toSeconds - offsetSeconds) * framesPerSecond;
    double bestSum = -1;
    double best = 0;
    for (double phase = 0; phase < periodFrames; phase += 0.5) {
        double sum = 0;
        for (double at = from + phase; at < to; at += periodFrames)
            sum += valueAt(peaks, at);
        if (sum > bestSum + 1e-12) {
            bestSum = sum;
            best = phase;
        }
    }
    return fromSeconds + best / framesPerSecond;
}

// Each sixteenth of the grid in the stretch that an onset marks, placed on that onset (between
// frames, from the parabola through the peak and its neighbours). Onsets under `floor` do not
// count.
void collectBeats(const std::vector<double> &peaks, double framesPerSecond, double offsetSeconds,
    double fromSeconds, double toSeconds, const BeatGrid &grid, double floor,
    std::vector<BeatTime> &beats)
{
    const double step = grid.periodSeconds / kGridSubdivisions;
    const double reach = kBeatSearchShare * step * framesPerSecond;
    const double firstIndex
        = std::ceil((fromSeconds - grid.phaseSeconds) / step - kBeatSearchShare);
    for (double k = firstIndex;; k += 1) {
        const double at = grid.phaseSeconds + k * step;
        if (at > toSeconds)
            break;
        const double centre = (at - offsetSeconds) * framesPerSecond;
        const auto low = static_cast<long>(std::max(1.0, std::ceil(centre - reach)));
        const auto high = static_cast<long>(
            std::min(static_cast<double>(peaks.size()) - 2, std::floor(centre + reach)));
        long top = -1;
        for (long i = low; i <= high; ++i) {
            if (top < 0
                || peaks[static_cast<std::size_t>(i)] > peaks[static_cast<std::size_t>(top)])
                top = i;
        }
        if (top < 0)
            continue;
        const double left = peaks[static_cast<std::size_t>(top - 1)];
        const double middle = peaks[static_cast<std::size_t>(top)];
        const double right = peaks[static_cast<std::size_t>(top + 1)];
        // Only a peak: the edge of a neighbour's onset is not an onset of its own.
        if (!(middle > floor) || middle < left || middle < right)
            continue;
        const double bend = left - 2 * middle + right;
        const double shift = bend < 0 ? std::clamp(0.5 * (left - right) / bend, -0.5, 0.5) : 0.0;
        beats.push_back({ k / kGridSubdivisions,
            offsetSeconds + (static_cast<double>(top) + shift) / framesPerSecond, middle });
    }
}

// The weighted straight line through the beats: the period and the phase, and the sums that
// its error needs. False when the beats do not span a line.
struct Line
{
    double period = 0;
    double phase = 0;
    double weight = 0; // the sum of the weights
    double spread = 0; // the weighted sum of the squared index distances from their mean
};

bool straightLine(
    const std::vector<BeatTime> &beats, const std::vector<double> &weights, Line &line)
{
    double w = 0;
    double sk = 0;
    double st = 0;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        w += weights[i];
        sk += weights[i] * beats[i].index;
        st += weights[i] * beats[i].seconds;
    }
    if (!(w > 0))
        return false;
    const double mk = sk / w;
    const double mt = st / w;
    double skk = 0;
    double skt = 0;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        skk += weights[i] * (beats[i].index - mk) * (beats[i].index - mk);
        skt += weights[i] * (beats[i].index - mk) * (beats[i].seconds - mt);
    }
    if (!(skk > 0))
        return false;
    line.period = skt / skk;
    line.phase = mt - line.period * mk;
    line.weight = w;
    line.spread = skk;
    return true;
}

// The straight line through the beats, weighted by their strength: the grid that fits them.
// A beat far off the line (a note played early, a ripple inside a held note that the search
// took for an onset) would bend it: the line is fitted again with each beat weighted down by
// its distance from the last one (Tukey's biweight, over the beats' own spread), so that it
// follows the beats that agree.
bool fitLine(const std::vector<BeatTime> &beats, double floorSeconds, BeatGrid &grid)
{
    if (beats.size() < 3)
        return false;
    std::vector<double> strength(beats.size());
    for (std::size_t i = 0; i < beats.size(); ++i)
        strength[i] = beats[i].weight;
    std::vector<double> weights = strength;
    Line line;
    if (!straightLine(beats, weights, line))
        return false;
    std::vector<double> distances(beats.size());
    for (int pass = 0; pass < kRobustPasses; ++pass) {
        for (std::size_t i = 0; i < beats.size(); ++i)
            distances[i]
                = std::fabs(beats[i].seconds - (line.phase + line.period * beats[i].index));
        std::vector<double> sorted = distances;
        std::nth_element(sorted.begin(),
            sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double scale
            = std::max(kRobustScale * kMadToDeviation * sorted[sorted.size() / 2], floorSeconds);
        for (std::size_t i = 0; i < beats.size(); ++i) {
            const double u = distances[i] / scale;
            weights[i] = u < 1 ? strength[i] * (1 - u * u) * (1 - u * u) : 0.0;
        }
        Line next;
        if (!straightLine(beats, weights, next))
            break;
        line = next;
    }
    if (!(line.period > 0) || std::fabs(line.period / grid.periodSeconds - 1) > 0.03)
        return false;
    grid.periodSeconds = line.period;
    grid.phaseSeconds = line.phase;
    // The period's standard error, from the spread of the onsets about the line.
    double residuals = 0;
    double counted = 0;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const double r = beats[i].seconds - (line.phase + line.period * beats[i].index);
        residuals += weights[i] * r * r;
        counted += weights[i] > 0 ? 1 : 0;
    }
    const double n = std::max(counted, 3.0);
    grid.periodError
        = std::sqrt(residuals / line.weight * n / (n - 2) / (line.spread / line.weight * n));
    return true;
}

// The beat grid over a stretch of the peak curve, from the period that the periodicity gave.
BeatGrid fitGrid(const std::vector<double> &peaks, double framesPerSecond, double fromSeconds,
    double toSeconds, double periodSeconds, double floor, std::vector<BeatTime> &beats)
{
    // Over a short stretch first, then over twice as much at a time: a small error of the first
    // period would otherwise add up over many beats until onsets land on the wrong sixteenth.
    double reach = std::min(toSeconds, fromSeconds + kFirstFitBeats * periodSeconds);
    BeatGrid grid { bestPhase(peaks, framesPerSecond, 0, fromSeconds, reach, periodSeconds),
        periodSeconds };
    for (;;) {
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<BeatTime> found;
            collectBeats(peaks, framesPerSecond, 0, fromSeconds, reach, grid, floor, found);
            BeatGrid next = grid;
            if (!fitLine(found, 1 / framesPerSecond, next))
                break;
            grid = next;
            beats = std::move(found);
        }
        if (reach >= toSeconds)
            break;
        reach = std::min(toSeconds, fromSeconds + 2 * (reach - fromSeconds));
    }
    return grid;
}

// Extends the grid into the later windows of a long recording, in time order, as far as its
// period is sure enough to count the beats in between without a slip.
void extendGrid(const std::vector<OnsetWindow> &later, double framesPerSecond, double wholeMean,
    double lowMean, double floor, BeatGrid &grid, std::vector<BeatTime> &beats)
{
    for (const OnsetWindow &window : later) {
        if (window.onsets.size() < 4)
            continue;
        const std::vector<double> peaks = peaksOnly(
            combined(window.onsets, window.lowOnsets, wholeMean, lowMean), framesPerSecond);
        const double from = window.startSeconds;
        const double to = from + static_cast<double>(window.onsets.size()) / framesPerSecond;
        // The window's own phase, and the beat number of its first beat on the grid so far.
        const double phase = bestPhase(peaks, framesPerSecond, from, from, to, grid.periodSeconds);
        const double turns = (phase - grid.phaseSeconds) / grid.periodSeconds;
        if (std::fabs(turns - std::round(turns)) > 0.25)
            break; // the period is not sure enough to count the beats in between
        // Numbered as on the grid: beat k of `local` is beat k of `grid`, moved to the onsets.
        const BeatGrid local { phase - std::round(turns) * grid.periodSeconds, grid.periodSeconds };
        std::vector<BeatTime> found;
        collectBeats(peaks, framesPerSecond, from, from, to, local, floor, found);
        if (found.size() < 4)
            break;
        std::vector<BeatTime> all = beats;
        all.insert(all.end(), found.begin(), found.end());
        BeatGrid next = grid;
        if (!fitLine(all, 1 / framesPerSecond, next))
            break;
        grid = next;
        beats = std::move(all);
    }
}

// The onsets as points: the peaks of the curve above a tenth of its highest, with their height.
struct OnsetPoint
{
    double seconds = 0;
    double height = 0;
};

std::vector<OnsetPoint> onsetPoints(
    const std::vector<double> &peaks, double framesPerSecond, std::size_t first, std::size_t last)
{
    double highest = 0;
    for (std::size_t i = first; i < last; ++i)
        highest = std::max(highest, peaks[i]);
    std::vector<OnsetPoint> points;
    for (std::size_t i = std::max<std::size_t>(first, 1); i + 1 < last; ++i) {
        if (peaks[i] > kOnsetPointShare * highest && peaks[i] >= peaks[i - 1]
            && peaks[i] > peaks[i + 1])
            points.push_back({ static_cast<double>(i) / framesPerSecond, peaks[i] });
    }
    return points;
}

// How well the onsets lie on the sixteenth-note grid of a tempo, at the grid's best phase: the
// share of their strength near grid points, less what onsets at random places would reach, over
// what is left (so 1 when all lie on it, about 0 for random onsets). Syncopated and dotted
// patterns that the autocorrelation at the beat misses still lie on this grid.
double gridAlignment(const std::vector<OnsetPoint> &points, double bpm)
{
    const double step = 60 / (4 * bpm);
    const double reach = kGridReachSeconds;
    if (points.size() < 3 || step < 4 * reach)
        return 0;
    double total = 0;
    for (const OnsetPoint &p : points)
        total += p.height;
    const double chance = reach / step;
    double best = 0;
    for (int k = 0; k < kGridPhases; ++k) {
        const double phase = step * k / kGridPhases;
        double near = 0;
        for (const OnsetPoint &p : points) {
            const double offset = std::fmod(p.seconds - phase + 1000 * step, step);
            const double distance = std::min(offset, step - offset);
            if (distance < reach)
                near += p.height * (1 - distance / reach);
        }
        best = std::max(best, near / total);
    }
    return std::max(0.0, (best - chance) / (1 - chance));
}

struct Scored
{
    double bpm = 0;
    double salience = 0;
    double score = 0;
};

} // namespace

// The method. The onset curve (spectral flux) is reduced to its peaks above the local level,
// and their autocorrelation taken over the music's span: around the loop when the file is a
// loop (its sound starts at once), straight over the span otherwise. Each tempo between 30 and
// 320 BPM is scored by the autocorrelation at its beat period and the next multiples (a comb),
// times a bell over the octaves around the preferred range (lower outside it), times a small
// bonus the closer a loop holds whole measures, and whole beats, at that tempo, times a bonus
// where the low band's kicks and snares fall one on each beat (a backbeat under hi-hats in
// eighths is heard at the kicks and snares). The first sound's
// onset, measured against silence, counts no more than the music's strongest. The best tempo's
// beat grid is then fitted to the onsets: each beat placed on its onset, and a straight line
// drawn through them (robustly: beats far off it count less, down to nothing), which gives the
// period far finer than the curve's steps. A long recording's grid is carried on into windows
// further in. Then the whole measures: the file's length (for a loop) or the music's span is
// fitted by the measure fit among the counts within a tolerance of the onset tempo; when one
// agrees, its exact tempo is the answer; otherwise the onset tempo, with its beat count and no
// measures, and a whole BPM where one lies within the grid's error. The alternatives are the
// same fit at x2, x1/2, x3/2 and x2/3, scored against the answer. An alternative in the
// preferred range that scores above the answer becomes the answer; a tempo that the file
// states chooses the octave where the onsets agree with it.
namespace {

// What the estimate over one stretch found besides its answer.
struct EstimateDetail
{
    double onsetBpm = 0; // the tempo of the onsets' own grid; 0 without a beat
    bool wholeLoop = false; // the whole file went round as a loop of whole measures
};

// `slackSeconds`: the signal is a loop found in a codec's frames, which may be this much
// shorter than the signal (a padding of unknown length at its end); its whole measures then
// take their tempo from the onsets. Negative: the signal is the file's own.
LoopTempo estimateOver(const LoopSignal &signal, const LoopTempoRequest &request,
    EstimateDetail &detail, double slackSeconds = -1)
{
    LoopTempo result;
    result.endSeconds = signal.lengthSeconds;
    if (!(signal.peakLevel >= kSilenceLevel) || signal.onsets.size() < 8
        || !(signal.framesPerSecond > 0) || !(signal.lengthSeconds > 0)) {
        result.noBeat = NoBeatReason::Silence;
        return result;
    }
    LoopTempoRequest preference = request;
    if (!(preference.beatsPerMeasure > 0))
        preference.beatsPerMeasure = 4;
    if (!(preference.minBpm > 0) || !(preference.maxBpm >= preference.minBpm)) {
        preference.minBpm = kDefaultAnalysisMinBpm;
        preference.maxBpm = kDefaultAnalysisMaxBpm;
    }
    const double fps = signal.framesPerSecond;
    const double covered = static_cast<double>(signal.onsets.size()) / fps;

    // The music's span, and whether the file is a loop that goes round.
    const double soundStart = std::clamp(signal.soundStartSeconds, 0.0, signal.lengthSeconds);
    double soundEnd = std::clamp(signal.soundEndSeconds, soundStart, signal.lengthSeconds);
    if (!(soundEnd > soundStart))
        soundEnd = signal.lengthSeconds;
    // A loop goes round: all of it was read, and it is not a loop padded with silence on both
    // sides (an export with a lead-in and a tail), whose music is fitted on its own.
    const bool padded
        = soundStart > kLoopStartSeconds && signal.lengthSeconds - soundEnd > kLoopStartSeconds;
    const bool loop = !padded && signal.later.empty() && covered >= signal.lengthSeconds - 0.05
        && signal.lengthSeconds <= kLongestLoopSeconds;
    const double spanFrom = loop ? 0 : soundStart;
    const double spanTo = loop ? covered : std::min(soundEnd, covered);

    const double wholeMean = meanOf(signal.onsets);
    const double lowMean = meanOf(signal.lowOnsets);
    std::vector<double> peaks
        = peaksOnly(combined(signal.onsets, signal.lowOnsets, wholeMean, lowMean), fps);
    const auto first = static_cast<std::size_t>(std::floor(spanFrom * fps));
    const auto last = std::min(peaks.size(), static_cast<std::size_t>(std::ceil(spanTo * fps)));
    tameFirstOnset(peaks, fps, soundStart, first, last);
    if (last <= first + 8) {
        result.noBeat = NoBeatReason::Noise;
        return result;
    }
    const std::vector<float> span(peaks.begin() + static_cast<std::ptrdiff_t>(first),
        peaks.begin() + static_cast<std::ptrdiff_t>(last));
    const double spanSeconds = static_cast<double>(span.size()) / fps;
    // Around a loop, a lag beyond half its length is the same as one short of it.
    const double maxLag = std::min(kLongestLagSeconds, spanSeconds / 2);
    const PeriodicityEvidence evidence = OnsetPeriodicity(span, fps, maxLag, loop);

    const double pulsesPerQuarter
        = PulsesPerMeasure(preference.beatsPerMeasure) / preference.beatsPerMeasure;
    // How closely a loop holds whole measures at a tempo: 1 when its length is exactly whole
    // measures, falling to 0 at the tolerance's edge; 0 for a recording.
    auto whole = [&](double bpm) {
        if (!loop)
            return 0.0;
        const LoopCandidate c
            = wholeMeasuresNear(bpm, signal.lengthSeconds, preference.beatsPerMeasure, evidence);
        if (c.measures <= 0)
            return 0.0;
        return std::max(0.0, 1 - std::fabs(bpm / c.bpm - 1) / wholeTolerance(c.measures));
    };
    // The same for whole pulses.
    auto wholePulses = [&](double bpm) {
        if (!loop)
            return 0.0;
        const double pulses = signal.lengthSeconds * bpm / 60 * pulsesPerQuarter;
        const double rounded = std::round(pulses);
        if (rounded < 1 || rounded > 2e9)
            return 0.0;
        return std::max(
            0.0, 1 - std::fabs(pulses / rounded - 1) / wholeTolerance(static_cast<int>(rounded)));
    };
    const std::vector<OnsetPoint> points = onsetPoints(peaks, fps, first, last);
    // The low band on its own (kicks and snares): the share of its onsets that fall on a
    // tempo's beats, times the share of those beats that hold one. It is highest at the low
    // band's own pulse: a backbeat under hi-hats in eighths has an onset on every beat and none
    // between, so its beat is heard there rather than at the hi-hats' subdivision, while at
    // half that tempo every other beat is empty.
    std::vector<OnsetPoint> lowPoints;
    // Only where the signature counts quarters: an odd count of eighths puts its accents off
    // every other quarter.
    const bool quarters = PulsesPerMeasure(preference.beatsPerMeasure)
        == static_cast<int>(std::lround(preference.beatsPerMeasure));
    if (quarters && lowMean > 0 && signal.lowOnsets.size() == signal.onsets.size()) {
        std::vector<double> lowPeaks = peaksOnly(signal.lowOnsets, fps);
        tameFirstOnset(lowPeaks, fps, soundStart, first, last);
        lowPoints = onsetPoints(lowPeaks, fps, first, last);
    }
    auto lowPulse = [&](double bpm) {
        const double period = 60 / bpm;
        const double spanLength = spanTo - spanFrom;
        const auto beatCount = static_cast<int>(std::floor(spanLength / period + 0.5));
        if (lowPoints.size() < 2 || beatCount < 2 || beatCount > 4096)
            return 0.0;
        double total = 0;
        for (const OnsetPoint &p : lowPoints)
            total += p.height;
        const double reach = std::min(kLowPulseReachSeconds, period / 4);
        double best = 0;
        std::vector<char> covered(static_cast<std::size_t>(beatCount));
        for (int k = 0; k < kGridPhases; ++k) {
            const double phase = period * k / kGridPhases;
            std::fill(covered.begin(), covered.end(), 0);
            double on = 0;
            for (const OnsetPoint &p : lowPoints) {
                const double position = (p.seconds - spanFrom - phase) / period;
                const double nearest = std::round(position);
                if (std::fabs(position - nearest) * period > reach)
                    continue;
                on += p.height;
                auto beat = static_cast<long>(nearest) % beatCount;
                if (beat < 0)
                    beat += beatCount;
                covered[static_cast<std::size_t>(beat)] = 1;
            }
            const auto held = static_cast<double>(std::count(covered.begin(), covered.end(), 1));
            best = std::max(best, on / total * held / beatCount);
        }
        return best;
    };
    auto scoreOf = [&](double bpm) {
        Scored s { bpm,
            (1 - kGridShare) * salience(evidence, maxLag, 60 / bpm)
                + kGridShare * gridAlignment(points, bpm),
            0 };
        s.score = std::max(0.0, s.salience) * tempoPrior(bpm, preference)
            * (1 + (kWholeMeasureWeight - 1) * whole(bpm))
            * (1 + (kWholePulseWeight - 1) * wholePulses(bpm))
            * (1 + kLowPulseWeight * lowPulse(bpm));
        return s;
    };

    Scored best;
    double clarity = 0;
    auto consider = [&](double bpm) {
        if (60 / bpm > maxLag + 1e-9)
            return;
        const Scored s = scoreOf(bpm);
        clarity = std::max(clarity, s.salience);
        if (s.score > best.score)
            best = s;
    };
    // A loop holds a whole number of its signature's pulses: only those tempos are looked at,
    // each exact from the loop's length. Anything else on a fine grid.
    for (double bpm = kSlowestBpm; bpm <= kFastestBpm; bpm *= kTempoGridRatio)
        consider(bpm);
    bool exactPulse = false;
    if (loop && !(slackSeconds > 0)) {
        const double pulseBpm = 60 / (signal.lengthSeconds * pulsesPerQuarter);
        for (double n = std::max(1.0, std::ceil(kSlowestBpm / pulseBpm));
             n * pulseBpm <= kFastestBpm; n += 1) {
            const double before = best.bpm;
            consider(n * pulseBpm);
            if (best.bpm != before)
                exactPulse = true;
        }
    }
    const double threshold
        = kClarityFloor + kClarityRandom / std::sqrt(static_cast<double>(span.size()));
    if (!(best.bpm > 0) || clarity < threshold) {
        result.noBeat
            = signal.changeRatio < kDroneChangeRatio ? NoBeatReason::Drone : NoBeatReason::Noise;
        return result;
    }
    // Between the grid's steps: the parabola through the salience of the neighbours.
    if (!exactPulse) {
        const double below = salience(evidence, maxLag, 60 / (best.bpm / kTempoGridRatio));
        const double above = salience(evidence, maxLag, 60 / (best.bpm * kTempoGridRatio));
        const double bend = below - 2 * best.salience + above;
        if (bend < 0) {
            const double shift = std::clamp(0.5 * (below - above) / bend, -0.5, 0.5);
            best.bpm *= std::pow(kTempoGridRatio, shift);
        }
    }

    // The beat grid fitted to the onsets: the tempo far finer than the scan's steps. A loop's
    // exact pulse count stays unless the grid clearly differs from it.
    double onsetBpm = best.bpm;
    double gridError = 0; // relative; 0 when the grid could not be fitted
    bool fromGrid = false; // onsetBpm is the grid's, not a loop's exact pulse count
    {
        double floor = 0;
        for (const OnsetPoint &p : points)
            floor = std::max(floor, p.height);
        floor *= kOnsetPointShare;
        std::vector<BeatTime> beats;
        BeatGrid grid = fitGrid(peaks, fps, spanFrom, spanTo, 60 / best.bpm, floor, beats);
        extendGrid(signal.later, fps, wholeMean, lowMean, floor, grid, beats);
        const double gridBpm = 60 / grid.periodSeconds;
        if (grid.periodError > 0)
            gridError = grid.periodError / grid.periodSeconds;
        if (grid.periodError > 0
            && (!exactPulse
                || std::fabs(gridBpm / best.bpm - 1)
                    > kGridSpread * grid.periodError / grid.periodSeconds)) {
            onsetBpm = gridBpm;
            fromGrid = true;
        }
    }

    // Whole measures: of the loop, or of the music's span.
    struct Span
    {
        double from;
        double to;
    };
    std::vector<Span> spans;
    if (loop)
        spans.push_back({ 0, signal.lengthSeconds });
    if (soundStart > kSameSpanSeconds || signal.lengthSeconds - soundEnd > kSameSpanSeconds
        || !loop)
        spans.push_back({ soundStart, soundEnd });

    // The reading at a tempo: whole measures when a count lies within the tolerance and its
    // grid holds the onsets about as well as the grid of the onsets' own tempo (`gridBpm`) does;
    // a loop cut a little off its measures fails there, as its onsets drift off the grid.
    auto readingAt = [&](double bpm, double gridBpm, Span &chosen) {
        LoopReading reading;
        const double own = gridAlignment(points, gridBpm);
        for (const Span &s : spans) {
            // The music's span ends where its sound fades, not exactly where its last measure
            // does: its count holds only as far as the grid confirms its tempo.
            const bool audibleOnly = !loop || s.from != 0 || s.to != signal.lengthSeconds;
            // Within a codec's slack, the length in it nearest to whole measures at this tempo.
            const double shortest = std::max(s.to - s.from - slackSeconds, 1e-9);
            double length = s.to - s.from;
            if (!audibleOnly && slackSeconds > 0) {
                const double measureSeconds = preference.beatsPerMeasure * 60 / bpm;
                const double count = std::max(1.0, std::round(length / measureSeconds));
                length = std::clamp(count * measureSeconds, shortest, length);
            }
            const LoopCandidate c
                = wholeMeasuresNear(bpm, length, preference.beatsPerMeasure, evidence);
            if (c.measures > 0 && audibleOnly && gridError > 0
                && std::fabs(c.bpm / gridBpm - 1)
                    > std::max(kGridSpread * gridError, kSpanFloorPrecision))
                continue;
            Span fitted = s;
            double measureBpm = c.bpm;
            if (c.measures > 0 && !audibleOnly && slackSeconds > 0) {
                // A length known only within the codec's slack: the onsets' tempo within the
                // tempos that the slack allows this count, and the span it gives.
                const double beatSeconds = c.measures * preference.beatsPerMeasure * 60;
                const double slowest = beatSeconds / (s.to - s.from);
                const double fastest = beatSeconds / shortest;
                measureBpm = std::clamp(bpm, slowest, fastest);
                // Sequencers set whole tempos: one that the slack allows and that lies within
                // the grid's error is the likelier reading of the same onsets.
                const double round = std::round(bpm);
                if (round >= slowest && round <= fastest && gridError > 0
                    && std::fabs(round / bpm - 1) <= kGridSpread * gridError)
                    measureBpm = round;
                fitted.to = s.from + beatSeconds / measureBpm;
            }
            if (c.measures > 0 && gridAlignment(points, measureBpm) >= kWholeAlignmentShare * own) {
                reading.bpm = measureBpm;
                reading.measures = c.measures;
                reading.beats = c.measures * preference.beatsPerMeasure;
                chosen = fitted;
                return reading;
            }
        }
        chosen = spans.front();
        reading.bpm = bpm;
        reading.beats = (chosen.to - chosen.from) * bpm / 60;
        return reading;
    };

    // A loop: the measure fit over the preferred range chooses between the octaves of the
    // onset tempo, from the whole onset curve around the loop; its
    // comb and its test for a faster pulse tell kicks on the beat from hi-hats between. Only a
    // reading that the onsets find about as good as their own.
    double factor = 1;
    if (loop) {
        const PeriodicityEvidence around = bandEvidence(
            signal.onsets, signal.lowOnsets, fps, kCombTeeth * 60 / preference.minBpm + 0.1, true);
        const LoopFit fit = FitLoop({ signal.lengthSeconds, preference.beatsPerMeasure,
                                        preference.minBpm, preference.maxBpm, false },
            around);
        if (fit.best.measures > 0
            && scoreOf(fit.best.bpm).salience >= kFitSalienceShare * best.salience) {
            // Three halves or two thirds only where the fit's sixteenths hold the onsets
            // clearly better (a dotted line heard in its dotted quarters); where both grids
            // hold them alike, a signature that does not divide the loop keeps its tempo.
            const bool tripletTurn = gridAlignment(points, fit.best.bpm)
                > kTurnAlignmentRatio * gridAlignment(points, onsetBpm);
            for (const double f : { 1.0, 2.0, 0.5, 1.5, 2.0 / 3 }) {
                if ((f == 1.5 || f == 2.0 / 3) && !tripletTurn)
                    continue;
                if (std::fabs(fit.best.bpm / (onsetBpm * f) - 1)
                    <= wholeTolerance(fit.best.measures)) {
                    factor = f;
                    break;
                }
            }
        }
    }

    constexpr struct
    {
        ReadingRelation relation;
        double factor;
    } kRelations[] = { { ReadingRelation::Double, 2.0 }, { ReadingRelation::Half, 0.5 },
        { ReadingRelation::ThreeHalves, 1.5 }, { ReadingRelation::TwoThirds, 2.0 / 3 } };
    auto factorOf = [&](ReadingRelation relation) {
        for (const auto &r : kRelations) {
            if (r.relation == relation)
                return r.factor;
        }
        return 1.0;
    };
    auto inRange = [&](double bpm) {
        return bpm >= preference.minBpm * (1 - 1e-9) && bpm <= preference.maxBpm * (1 + 1e-9);
    };

    // The answer at `factor` times the onsets' tempo, with its alternatives.
    Span chosen { 0, signal.lengthSeconds };
    double gridBpm = 0;
    double runnerUp = 0;
    auto answerAt = [&](double turn) {
        LoopTempo answer;
        answer.noBeat = NoBeatReason::None;
        gridBpm = onsetBpm * turn;
        chosen = { 0, signal.lengthSeconds };
        answer.best = readingAt(gridBpm, gridBpm, chosen);
        // Without whole measures the grid's own tempo is the answer; sequencers set whole
        // tempos, so a whole BPM within the grid's error is the likelier reading of the same
        // onsets.
        if (answer.best.measures == 0 && fromGrid && gridError > 0) {
            const double round = std::round(gridBpm);
            if (round > 0 && std::fabs(round / gridBpm - 1) <= kGridSpread * gridError) {
                gridBpm = round;
                answer.best = readingAt(gridBpm, gridBpm, chosen);
            }
        }
        answer.startSeconds = chosen.from;
        answer.endSeconds = chosen.to;
        const Scored scored = scoreOf(gridBpm);
        const double bestScore = std::max(std::max(best.score, scored.score), 1e-12);
        answer.best.score = std::clamp(scored.score / bestScore, 0.0, 1.0);

        runnerUp = 0;
        // In a codec's frames the answer's tempo is the measures', which the onsets only
        // approach (blurred by the codec): the alternatives are related to it, so that they
        // count the same span.
        const double related
            = slackSeconds >= 0 && answer.best.measures > 0 ? answer.best.bpm : gridBpm;
        for (const auto &r : kRelations) {
            const double bpm = related * r.factor;
            Span ignored = chosen;
            LoopReading reading = readingAt(bpm, bpm, ignored);
            // Fitted over the answer's span, so that the readings compare.
            if (reading.measures == 0)
                reading.beats = (chosen.to - chosen.from) * bpm / 60;
            const double period = 60 / bpm;
            reading.score = period <= maxLag + 1e-9
                ? std::clamp(scoreOf(bpm).score / bestScore, 0.0, 1.0)
                : 0.0;
            runnerUp = std::max(runnerUp, reading.score);
            answer.alternatives.push_back({ r.relation, reading });
        }
        return answer;
    };

    LoopTempo answer = answerAt(factor);
    // The answer never scores below a reading of its own that lies in the preferred range:
    // the measure fit's octave gives way to one the onsets find better. Each turn raises the
    // answer's score, so this ends; three turns reach any of the related readings.
    for (int turn = 0; turn < 3; ++turn) {
        const LoopAlternative *better = nullptr;
        for (const LoopAlternative &alternative : answer.alternatives) {
            if (inRange(alternative.reading.bpm)
                && alternative.reading.score > answer.best.score + 1e-9
                && (!better || alternative.reading.score > better->reading.score))
                better = &alternative;
        }
        if (!better)
            break;
        factor *= factorOf(better->relation);
        answer = answerAt(factor);
    }
    // The file's own tempo chooses the octave where the onsets agree with it, whatever the
    // range says.
    if (preference.tagBpm > 0) {
        auto agrees = [&](double bpm) {
            return bpm > 0 && std::fabs(bpm / preference.tagBpm - 1) <= kTagAgreement;
        };
        if (!agrees(answer.best.bpm)) {
            for (const LoopAlternative &alternative : answer.alternatives) {
                if ((alternative.relation == ReadingRelation::Double
                        || alternative.relation == ReadingRelation::Half)
                    && agrees(alternative.reading.bpm)) {
                    factor *= factorOf(alternative.relation);
                    answer = answerAt(factor);
                    break;
                }
            }
        }
        if (preference.preferTag && agrees(answer.best.bpm)
            && answer.best.bpm != preference.tagBpm) {
            // The stated tempo over the same span, and its related readings with it: whole
            // measures only where the span holds them at that very tempo.
            auto stated = [&](LoopReading &reading, double bpm) {
                const double beats = (chosen.to - chosen.from) * bpm / 60;
                const double measures = beats / preference.beatsPerMeasure;
                const double rounded = std::round(measures);
                reading.bpm = bpm;
                reading.beats = beats;
                reading.measures = rounded >= 1 && std::fabs(measures - rounded) < 1e-6
                    ? static_cast<int>(rounded)
                    : 0;
            };
            stated(answer.best, preference.tagBpm);
            for (LoopAlternative &alternative : answer.alternatives)
                stated(alternative.reading, preference.tagBpm * factorOf(alternative.relation));
            gridBpm = preference.tagBpm;
        }
    }
    result.best = answer.best;
    result.alternatives = std::move(answer.alternatives);
    result.startSeconds = answer.startSeconds;
    result.endSeconds = answer.endSeconds;

    const double rangeWeight
        = gridBpm >= preference.minBpm * 0.995 && gridBpm <= preference.maxBpm * 1.005
        ? 1.0
        : kOutsideRangeWeight;
    result.confidence = std::clamp(clarity / 0.6, 0.0, 1.0) * (0.5 + 0.5 * (1 - runnerUp))
        * rangeWeight * (result.best.measures > 0 ? 1.0 : 0.8);
    detail.onsetBpm = onsetBpm;
    detail.wholeLoop
        = loop && result.best.measures > 0 && chosen.from == 0 && chosen.to == signal.lengthSeconds;
    return result;
}

// The signal of the file's stretch from `from` to `to` seconds, as if that were the file.
LoopSignal trimmed(const LoopSignal &signal, double from, double to)
{
    LoopSignal inner;
    const double fps = signal.framesPerSecond;
    const std::size_t n = signal.onsets.size();
    const auto first = std::min(n, static_cast<std::size_t>(std::llround(from * fps)));
    const auto last = std::clamp(static_cast<std::size_t>(std::ceil(to * fps)), first, n);
    inner.onsets.assign(signal.onsets.begin() + static_cast<std::ptrdiff_t>(first),
        signal.onsets.begin() + static_cast<std::ptrdiff_t>(last));
    if (signal.lowOnsets.size() == n)
        inner.lowOnsets.assign(signal.lowOnsets.begin() + static_cast<std::ptrdiff_t>(first),
            signal.lowOnsets.begin() + static_cast<std::ptrdiff_t>(last));
    inner.framesPerSecond = fps;
    inner.lengthSeconds = to - from;
    inner.soundStartSeconds = std::clamp(signal.soundStartSeconds - from, 0.0, to - from);
    inner.soundEndSeconds = std::clamp(signal.soundEndSeconds - from, 0.0, to - from);
    inner.unpaddedStartSeconds = 0;
    inner.unpaddedEndSeconds = to - from;
    inner.peakLevel = signal.peakLevel;
    inner.changeRatio = signal.changeRatio;
    return inner;
}

} // namespace

// A file padded with digital silence (an export's lead-in or tail) is first read as the loop
// it holds, without the padding: its length then is the loop's own, so its whole measures are
// exact again. The whole file's reading stays only where it went round as a loop of whole
// measures that agree with the onsets better, and the silence is shorter than a beat (a loop
// whose last rest is digital silence).
LoopTempo EstimateLoopTempo(const LoopSignal &signal, const LoopTempoRequest &request)
{
    // Frames that a codec lengthened: the loop read from its start, as long as it may be. Only
    // when its sound fills them, or stops less than a beat before their earliest end (a loop
    // whose last rest the encoder saw as silence): music with a lead-in or a longer tail of its
    // own is fitted over its span, as below, whatever the codec added.
    if (signal.codecLongestSeconds > 0 && signal.later.empty()) {
        const double from = std::clamp(signal.codecStartSeconds, 0.0, signal.lengthSeconds);
        const double to = std::min(signal.lengthSeconds, from + signal.codecLongestSeconds);
        const double shortestEnd = from + signal.codecShortestSeconds;
        const bool startsFilled = signal.soundStartSeconds <= from + kLoopStartSeconds;
        const bool endsFilled = signal.soundEndSeconds <= 0
            || signal.soundEndSeconds >= shortestEnd - kLoopStartSeconds;
        if (to > from && startsFilled) {
            const LoopSignal inner = trimmed(signal, from, to);
            const double slack = std::clamp(
                signal.codecLongestSeconds - signal.codecShortestSeconds, 0.0, to - from);
            EstimateDetail detail;
            LoopTempo tempo = estimateOver(inner, request, detail, slack);
            if (tempo.steady()
                && (endsFilled
                    || (tempo.best.measures > 0
                        && shortestEnd - signal.soundEndSeconds < 60 / tempo.best.bpm))) {
                tempo.startSeconds += from;
                tempo.endSeconds += from;
                return tempo;
            }
        }
    }
    EstimateDetail whole;
    LoopTempo untrimmed = estimateOver(signal, request, whole);
    const double from = std::max(0.0, signal.unpaddedStartSeconds);
    double to = std::min(signal.lengthSeconds, signal.unpaddedEndSeconds);
    // Digital silence shorter than a beat at the end is the loop's own last rest.
    if (whole.onsetBpm > 0 && signal.lengthSeconds - to < 60 / whole.onsetBpm)
        to = signal.lengthSeconds;
    const bool padded
        = to > from && (from > kLoopStartSeconds || signal.lengthSeconds - to > kLoopStartSeconds);
    if (!padded || !signal.later.empty() || !untrimmed.steady())
        return untrimmed;
    EstimateDetail music;
    // Through a lossy codec the span reaches a little past the music on both sides: its
    // length is known within that much, and its whole measures take their tempo from the onsets.
    const double edgeSlack = std::min(2 * std::max(signal.codecEdgeSeconds, 0.0), to - from);
    LoopTempo inner
        = estimateOver(trimmed(signal, from, to), request, music, edgeSlack > 0 ? edgeSlack : -1);
    if (!inner.steady())
        return untrimmed;
    // Digital silence of a beat or more is padding, not a rest of the loop.
    const double silentSeconds = from + (signal.lengthSeconds - to);
    if (whole.wholeLoop && silentSeconds < 60 / untrimmed.best.bpm
        && (inner.best.measures == 0
            || std::fabs(untrimmed.best.bpm / whole.onsetBpm - 1)
                < std::fabs(inner.best.bpm / music.onsetBpm - 1)))
        return untrimmed;
    // A loop's tail of silence takes its last rest with it: the music ends a little before its
    // last measure does. When less than a beat of the tail completes that measure, the loop is
    // the music with that much of its tail, and holds whole measures at the music's tempo.
    const double perMeasure = request.beatsPerMeasure > 0 ? request.beatsPerMeasure : 4;
    if (inner.best.measures == 0 && inner.best.bpm > 0 && to < signal.lengthSeconds
        && to - from <= kLongestLoopSeconds) {
        const double beat = 60 / inner.best.bpm;
        const double count = std::ceil((to - from) / (perMeasure * beat) - 1e-9);
        const double end = from + count * perMeasure * beat;
        if (count >= 1 && end - to < beat && end <= signal.lengthSeconds) {
            auto completed = [&](LoopReading &reading) {
                reading.beats = (end - from) * reading.bpm / 60;
                const double measures = reading.beats / perMeasure;
                reading.measures
                    = measures >= 1 - 1e-9 && std::fabs(measures - std::round(measures)) < 1e-6
                    ? static_cast<int>(std::round(measures))
                    : 0;
            };
            completed(inner.best);
            for (LoopAlternative &alternative : inner.alternatives)
                completed(alternative.reading);
            inner.endSeconds = end - from;
        }
    }
    inner.startSeconds += from;
    inner.endSeconds += from;
    return inner;
}

const char *RelationName(ReadingRelation relation)
{
    switch (relation) {
    case ReadingRelation::Double:
        return "double";
    case ReadingRelation::Half:
        return "half";
    case ReadingRelation::ThreeHalves:
        return "three halves";
    case ReadingRelation::TwoThirds:
        return "two thirds";
    }
    return "";
}

LoopNumbers LoopNumbersOf(
    const LoopReading &reading, std::int64_t spanFrames, int sampleRate, double beatsPerMeasure)
{
    LoopNumbers numbers;
    if (sampleRate > 0 && spanFrames > 0)
        numbers.seconds = static_cast<Extended>(spanFrames) / sampleRate;
    if (reading.measures > 0 && spanFrames > 0 && sampleRate > 0) {
        numbers.measures = reading.measures;
        numbers.bpm = static_cast<Extended>(reading.measures) * beatsPerMeasure * 60 * sampleRate
            / spanFrames;
    } else {
        numbers.bpm = reading.bpm;
    }
    return numbers;
}

} // namespace metrilo
