#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "CliRunner.h"
#include "common/TestSupport.h"
#include "recog/LearnData.h"
#include "sample/SampleInstall.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

// A new user's store with the sample data set in use, its learned data loaded.
class SampleStoreTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        sample::installSampleSettings(sampleDataDir());
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        dataSet = MRVN::FindDataSet(learn, "");
        if (mode) dataSet.recognitionMode = *mode;
        for (const MRVN::TClassLearnedData& loaded : MRVN::LoadLearnedData(dataSet, false))
            ASSERT_FALSE(MRVN::LearnDataUnusable(loaded.report.state));
    }

    // The recognition mode the data set is used in: the store's own when none is given.
    explicit SampleStoreTest(std::optional<MRVN::RecognitionMode> use = std::nullopt) : mode(use) {}

    MRVN::typLearnDataSet dataSet;

private:
    std::optional<MRVN::RecognitionMode> mode;
};
