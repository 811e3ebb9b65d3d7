/*
 * Checks the state a new PosRotStabilizer starts in, and how its four per-frame motion vectors
 * move with MotionCount: ResizeMotion keeps or zero-fills entries, and resets MotionCount and
 * PathGenerated. EstimateFrameMotion then writes at MotionCount and grows the vectors past their
 * size. Blank 64x64 frames with no points are expected to give 0 motion.
 */
#include <gtest/gtest.h>

#include <memory>

#include "stabilizer/PosRotStabilizer.h"

namespace {

TEST(StabilizerRecord, ANewStabilizerHoldsNoDataAndIsIdle)
{
    // Held through the base pointer, so StabilizerKind and GenerateSmoothingPath are checked as a
    // caller of Stabilize reaches them.
    std::unique_ptr<Stabilize> s = std::make_unique<PosRotStabilizer>();
    EXPECT_EQ(s->StabilizerKind(), 1);
    EXPECT_EQ(s->WorkState, 2);
    EXPECT_FALSE(s->MotionPresent);
    EXPECT_FALSE(s->PathGenerated);
    EXPECT_FALSE(s->TrackingLoaded);
    EXPECT_TRUE(s->TrackedPoints.empty());
    EXPECT_EQ(s->Analysis.MaxTrackingPoints, 200);
    EXPECT_EQ(s->Analysis.Reserved1, 0);
    EXPECT_EQ(s->Analysis.Reserved2, -1);
    EXPECT_EQ(s->Paths.SourcePath[0], '\0');
    EXPECT_EQ(s->GenerateSmoothingPath(), 2);

    // The cast holds because the object was made as a PosRotStabilizer.
    const auto& p = static_cast<PosRotStabilizer&>(*s);
    EXPECT_EQ(p.Transform.rows, 2);
    EXPECT_EQ(p.Transform.cols, 3);
    EXPECT_EQ(p.Transform.type(), CV_64F);
    // A norm of 0 means LastTransform starts exactly as the 2x3 identity.
    EXPECT_EQ(cv::norm(p.LastTransform, cv::Mat::eye(2, 3, CV_64F)), 0.0);
    EXPECT_TRUE(p.Dx.empty() && p.Dy.empty() && p.Angle.empty() && p.AngleDeg.empty());
    EXPECT_EQ(p.MotionCount, 0u);
}

TEST(StabilizerRecord, ResizeMotionKeepsTheFirstEntriesAndRestartsWriting)
{
    PosRotStabilizer s;
    s.ResizeMotion(4);
    EXPECT_EQ(s.Dx, std::vector<double>(4, 0.0));
    s.Dx = {1, 2, 3, 4};
    s.Dy = {5, 6, 7, 8};
    s.Angle = {0.1, 0.2, 0.3, 0.4};
    s.AngleDeg = {10, 20, 30, 40};
    s.MotionCount = 4;
    s.PathGenerated = true;

    // Shrinking from 4 to 2 keeps entries 0 and 1, yet MotionCount drops to 0.
    s.ResizeMotion(2);
    EXPECT_EQ(s.Dx, (std::vector<double>{1, 2}));
    EXPECT_EQ(s.Dy, (std::vector<double>{5, 6}));
    EXPECT_EQ(s.Angle, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(s.AngleDeg, (std::vector<double>{10, 20}));
    EXPECT_EQ(s.MotionCount, 0u);
    EXPECT_FALSE(s.PathGenerated);

    // The next entry overwrites entry 0.
    cv::Mat frame(64, 64, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point2f> none, scratch;
    s.EstimateFrameMotion(frame, frame, none, scratch);
    // Entry 0 becomes 0 from the blank frames; entry 1 keeps its old 2.
    EXPECT_EQ(s.Dx, (std::vector<double>{0, 2}));
    EXPECT_EQ(s.MotionCount, 1u);

    s.PathGenerated = true;
    s.ResizeMotion(0);
    EXPECT_TRUE(s.Dx.empty() && s.Dy.empty() && s.Angle.empty() && s.AngleDeg.empty());
    EXPECT_FALSE(s.PathGenerated);
}

TEST(StabilizerRecord, MotionGrowsPastTheSizeItWasGiven)
{
    PosRotStabilizer s;
    s.ResizeMotion(1);
    cv::Mat frame(64, 64, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point2f> none, scratch;
    // Three estimates after a size of 1: the vectors grow to 3 rather than wrapping.
    for (int i = 0; i < 3; ++i)
        s.EstimateFrameMotion(frame, frame, none, scratch);
    EXPECT_EQ(s.MotionCount, 3u);
    EXPECT_EQ(s.Dx.size(), 3u);
    EXPECT_EQ(s.AngleDeg.size(), 3u);
}

}  // namespace
