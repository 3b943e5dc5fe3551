// The transform setup record: defaults and names.
#include <gtest/gtest.h>

#include "dsp/fmwavelet.h"

TEST(TransformSetup, DefaultsAndNames)
{
    TTransformSetupRecord r;
    // These fields are set away from their defaults first, so the checks after Init show that it
    // really resets them.
    r.Transform = TTransformType::tft_CW;
    r.Range = 5;
    r.Offset = -7;
    r.ScaleFactor = 3.0f;
    // Both names follow the current Transform value, so they change again after Init.
    EXPECT_EQ(r.strShort(), QString("ChWT"));
    EXPECT_EQ(r.strLong(), QString("Choi-Williams"));
    r.Init();
    EXPECT_EQ(r.Transform, TTransformType::tft_WT);
    EXPECT_EQ(r.Range, 1000u);
    EXPECT_EQ(r.Offset, 0);
    EXPECT_EQ(r.MaxFreqHz, 1000000u);
    EXPECT_EQ(r.WTFreqResHz, 10000u);
    EXPECT_EQ(r.WTSizeSamples, 200u);
    EXPECT_EQ(r.CWNumDamp, 112);
    EXPECT_EQ(r.CWDampPar, 20);
    EXPECT_EQ(r.ScaleFactor, 1.0f);
    EXPECT_EQ(r.strShort(), QString("WT"));
    EXPECT_EQ(r.strLong(), QString("Wavelet"));
    EXPECT_EQ(static_cast<uint8_t>(TTransformType::tft_CW), 1);
    // A newly constructed record must equal one reset by Init.
    EXPECT_TRUE(r == TTransformSetupRecord());
}
