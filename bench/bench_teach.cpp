// Filing one object as an example from the live picture, as the GUI thread does it:
// the picture written, the class's learned data (and refined data) updated and
// rewritten. On a copy of the SAMPLE data set's Star class (about 110 examples).
// Run by hand: build/bench/bench_teach
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <opencv2/imgproc.hpp>

#include "recog/ClassMap.h"
#include "recog/ExampleFiling.h"
#include "recog/LearnData.h"
#include "recog/RefinedData.h"
#include "sample/SampleShapes.h"

namespace fs = std::filesystem;

namespace {

void BM_FileExample(benchmark::State& state) {
    QTemporaryDir dir;
    const auto mode = static_cast<MRVN::RecognitionMode>(state.range(0));
    MRVN::typLearnDataSet dataSet;
    dataSet.name = "teach";
    dataSet.directory = dir.path().toStdString();
    dataSet.recognitionMode = mode;
    for (const char* name : {"Unknown", "Star"}) {
        MRVN::typClassSetting cls;
        cls.name = name;
        dataSet.classes.push_back(cls);
    }
    fs::copy(std::string(MORVANE_BUILD_DATA_DIR) + "/sample/Star", dataSet.directory + "/Star",
             fs::copy_options::recursive);
    fs::create_directories(dataSet.directory + "/Unknown");
    MRVN::LoadLearnedData(dataSet, false);

    cv::Mat star = cv::Mat::zeros(60, 64, CV_8UC1);
    sample::drawShape(star, sample::Shape::Star, cv::Rect(0, 0, 64, 60), 3.0, cv::Scalar(255));
    for (auto _ : state) {
        MRVN::TFiledExample filed;
        std::string why;
        if (!MRVN::FileExample(dataSet, 1, star, filed, &why)) state.SkipWithError(why.c_str());
        state.PauseTiming();
        MRVN::UndoExample(dataSet, filed, &why);
        state.ResumeTiming();
    }
    state.SetLabel(mode == MRVN::RecognitionMode::Refined ? "refined" : "classic");
}
BENCHMARK(BM_FileExample)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
