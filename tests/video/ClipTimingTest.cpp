// The timing chosen for a source from what FFmpeg states of its video
// stream and what the stamps of its first packets show: no file needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "video/ClipTiming.h"

namespace {

// Four seconds at 25 fps in an MP4 of video alone, its stamps as even as
// its rate.
StatedTiming Mp4()
{
    StatedTiming s;
    s.guessed = s.average = s.real = AVRational{25, 1};
    s.timeBase = AVRational{1, 12800};
    s.frames = 100;
    s.duration = 51200;
    s.startTime = 0;
    s.onlyStream = true;
    return s;
}

StampSurvey Even(double fps)
{
    StampSurvey survey;
    survey.mean = survey.typical = 1.0 / fps;
    survey.even = true;
    return survey;
}

struct Row {
    const char* name;
    std::function<void(StatedTiming&, StampSurvey&)> change;  // from Mp4() and Even(25)
    AVRational rate;
    bool everyFrame;
    int64_t declaredFrames;
    int64_t statedFrames;
    bool inDecodeOrder;
    int looked;  // the most packets whose stamps were asked for; 0 for none
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// An AVI copied from a clip with a finer clock: `entries` pictures, an index
// entry every `step` ticks of 1/50 s, `frames` stated.
void AviCopy(StatedTiming& s, int entries, int64_t step, int64_t frames)
{
    s.avi = true;
    s.guessed = s.average = s.real = AVRational{50, 1};
    s.timeBase = AVRational{1, 50};
    s.indexEntries = entries;
    s.indexStep = step;
    s.frames = frames;
    s.duration = frames;
}

// Film stamped evenly at 23.976 fps under a 29.97 label, its average 20 fps.
void FilmAveragedAt20(StatedTiming& s, StampSurvey& look, bool unstamped)
{
    s.guessed = s.real = {30000, 1001};
    s.average = {20, 1};
    look = Even(24000.0 / 1001);
    look.unstamped = unstamped;
}

// A label of 50 fps (field-coded), no average and no frame count stated.
void LabelAbove(StatedTiming& s)
{
    s.guessed = s.real = {50, 1};
    s.average = {0, 1};
    s.frames = 0;
}

const std::vector<Row> kRows = {
    {"plain", [](StatedTiming&, StampSurvey&) {}, {25, 1}, false, 100, 100, false, 0},
    {"no_rate_stated",
     [](StatedTiming& s, StampSurvey&) { s.guessed = s.average = s.real = AVRational{0, 1}; s.frames = 0; },
     {25, 1}, false, 0, 100, false, 60},
    // Entries two ticks apart and twice the pictures stated: the pictures' rate and count.
    {"avi_copy_two_ticks_a_picture", [](StatedTiming& s, StampSurvey&) { AviCopy(s, 100, 2, 200); },
     {25, 1}, false, 100, 100, false, 0},
    // Entries two ticks apart, but a count that is not two per entry: a native AVI.
    {"avi_entries_two_ticks_apart_count_disagrees", [](StatedTiming& s, StampSurvey&) { AviCopy(s, 100, 2, 150); },
     {50, 1}, false, 150, 150, false, 0},
    // A native AVI whose capture dropped frames here and there.
    {"avi_uneven_entries", [](StatedTiming& s, StampSurvey&) { AviCopy(s, 90, 0, 100); },
     {50, 1}, false, 100, 100, false, 0},
    // Pictures reordered in an AVI are stamped in decoding order, without a look.
    {"avi_reordered", [](StatedTiming& s, StampSurvey&) { AviCopy(s, 100, 1, 100); s.reorder = 2; },
     {50, 1}, false, 100, 100, true, 0},
    {"variable_rate_average_disagrees", [](StatedTiming& s, StampSurvey&) { s.guessed = s.real = {30, 1}; },
     {25, 1}, true, 100, 100, false, 60},
    // Pull-down film with unstamped pictures: the average is over the stamped ones.
    {"unstamped_film", [](StatedTiming& s, StampSurvey& look) { FilmAveragedAt20(s, look, true); },
     {24000, 1001}, true, 100, 100, false, 60},
    {"stamped_variable_rate_keeps_average", [](StatedTiming& s, StampSurvey& look) { FilmAveragedAt20(s, look, false); },
     {20, 1}, true, 100, 100, false, 60},
    // Stamps on a 90 kHz clock that states no rate.
    {"jitter_on_a_clock",
     [](StatedTiming& s, StampSurvey& look) {
         s.real = {90000, 1};
         s.timeBase = {1, 90000};
         s.frames = 0;
         s.duration = 360000;
         look.varies = true;
     },
     {25, 1}, true, 0, 100, false, 60},
    {"steady_on_a_clock",
     [](StatedTiming& s, StampSurvey&) {
         s.real = {90000, 1};
         s.timeBase = {1, 90000};
         s.frames = 0;
         s.duration = 360000;
     },
     {25, 1}, false, 0, 100, false, 60},
    // A label twice the pictures' rate (field-coded): read at the rate of the stamps.
    {"label_above_even_stamps", [](StatedTiming& s, StampSurvey&) { LabelAbove(s); },
     {25, 1}, true, 0, 100, false, 60},
    {"label_above_stamps_off_a_common_rate",
     [](StatedTiming& s, StampSurvey& look) {
         LabelAbove(s);
         look = Even(25.125);
     },
     {201, 8}, true, 0, 101, false, 60},
    {"label_above_uneven_stamps",
     [](StatedTiming& s, StampSurvey& look) {
         LabelAbove(s);
         look.even = false;
         look.mean = 0.03;
         look.typical = 0.05;
     },
     {20, 1}, true, 0, 80, false, 60},
    // Stamps closer than the label are not taken for a lower one.
    {"label_below_stamps",
     [](StatedTiming& s, StampSurvey& look) {
         s.frames = 0;
         s.average = {0, 1};
         look = Even(50);
     },
     {25, 1}, false, 0, 100, false, 60},
    // Frames the container counts over its length: their gaps are repeats.
    {"declared_frames_fit", [](StatedTiming&, StampSurvey& look) { look = Even(12.5); }, {25, 1}, false, 100, 100,
     false, 0},
    // Only the look at the first packets tells pictures stamped in decoding order.
    {"decoding_times_as_presentation_times",
     [](StatedTiming& s, StampSurvey& look) {
         s.reorder = 2;
         look.decodingTimes = true;
     },
     {25, 1}, false, 100, 100, true, 16},
    {"reordered_with_presentation_times", [](StatedTiming& s, StampSurvey&) { s.reorder = 2; }, {25, 1}, false, 100,
     100, false, 16},
    // An MP4 cut by stream copy: the pictures its edit list hides are no part of its length.
    {"edit_list_hides_packets", [](StatedTiming& s, StampSurvey&) { s.frames = 150; s.duration = 150 * 512; s.hidden = 33; },
     {25, 1}, false, 150, 117, false, 0},
    // Stamps that may restart: their duration states no length.
    {"restarting_stamps",
     [](StatedTiming& s, StampSurvey&) {
         s.restarts = true;
         s.frames = 0;
         s.timeBase = {1, 90000};
         s.duration = 360000;
     },
     {25, 1}, false, 0, 0, false, 60},
    {"length_from_the_files_duration",
     [](StatedTiming& s, StampSurvey&) {
         s.frames = 0;
         s.duration = AV_NOPTS_VALUE;
         s.fileDuration = 4 * AV_TIME_BASE;
     },
     {25, 1}, false, 0, 100, false, 60},
    {"no_length_where_other_streams_are",
     [](StatedTiming& s, StampSurvey&) {
         s.frames = 0;
         s.duration = AV_NOPTS_VALUE;
         s.fileDuration = 4 * AV_TIME_BASE;
         s.onlyStream = false;
     },
     {25, 1}, false, 0, 0, false, 60},
};

class ClipTimingRule : public ::testing::TestWithParam<Row> {};

TEST_P(ClipTimingRule, ChoosesTheTimingOfThePictures)
{
    const Row& row = GetParam();
    StatedTiming stated = Mp4();
    StampSurvey survey = Even(25);
    row.change(stated, survey);
    int looked = 0;
    const ClipTiming chosen = ChooseTiming(stated, [&](int packets) {
        looked = std::max(looked, packets);
        return survey;
    });
    EXPECT_EQ(chosen.timing.rate.num, row.rate.num);
    EXPECT_EQ(chosen.timing.rate.den, row.rate.den);
    EXPECT_EQ(chosen.timing.everyFrame, row.everyFrame);
    EXPECT_EQ(chosen.declaredFrames, row.declaredFrames);
    EXPECT_EQ(chosen.statedFrames, row.statedFrames);
    EXPECT_EQ(chosen.inDecodeOrder, row.inDecodeOrder);
    EXPECT_EQ(looked, row.looked);
    EXPECT_EQ(chosen.timing.restarts, stated.restarts);
    EXPECT_EQ(av_cmp_q(chosen.timing.timeBase, stated.timeBase), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClipTimingRule, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 0 is the stream's first stamp, or the clock's zero where none is stated.
TEST(ClipTiming, SlotsCountFromTheStreamsStart)
{
    StatedTiming stated = Mp4();
    const auto look = [](int) { return Even(25); };
    stated.startTime = 1024;
    EXPECT_EQ(ChooseTiming(stated, look).timing.origin, 1024);
    EXPECT_EQ(ChooseTiming(stated, look).timing.SlotOf(1024 + 512 * 7), 7);
    stated.startTime = AV_NOPTS_VALUE;
    EXPECT_EQ(ChooseTiming(stated, look).timing.origin, 0);
}

// A forward jump in the stamps is a pause up to the stated length and a
// second's worth beyond (2 % of a long clip).  Where none is stated, the
// video's last stamp at the file's end stands for it; without that (a
// FIFO), no jump is a pause.
TEST(ClipTiming, PausesReachAsFarAsTheStatedLengthAndAMargin)
{
    const auto look = [](int) { return Even(25); };
    StatedTiming stated = Mp4();
    EXPECT_EQ(ChooseTiming(stated, look).timing.pauseLimit, 100 + 25);
    stated.duration = 600 * 12800;
    EXPECT_EQ(ChooseTiming(stated, look).timing.pauseLimit, 15000 + 300);
    stated.duration = AV_NOPTS_VALUE;
    stated.fileDuration = AV_NOPTS_VALUE;
    EXPECT_EQ(ChooseTiming(stated, look).timing.pauseLimit, 0);
    stated.lastStamp = 99 * 512;
    EXPECT_EQ(ChooseTiming(stated, look).timing.pauseLimit, 100 + 25);
}

}  // namespace
