/*
 * Checks which video codec a movie path selects by its extension. Each path is given to both
 * lookups, the free function and the static method of TBackGroundImage, and they must return the
 * same code. An extension outside the known set gives 0.
 */
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include "recog/TBackGroundImage.h"
#include "settings/FileNaming.h"

namespace {

struct CodecCase {
    const char* path;
    int expected;
};

class MovieCodecTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(MovieCodecTest, CodecFollowsTheLastExtension) {
    EXPECT_EQ(fourccForPath(GetParam().path), GetParam().expected) << GetParam().path;
    EXPECT_EQ(TBackGroundImage::GetFourcc(GetParam().path), GetParam().expected);
}

// The four characters are packed into one int, so their case matters: a lower-case tag would be a
// different number.
const int kDivx = cv::VideoWriter::fourcc('D', 'I', 'V', 'X');
const int kMp4v = cv::VideoWriter::fourcc('M', 'P', '4', 'V');
const int kPim1 = cv::VideoWriter::fourcc('P', 'I', 'M', '1');
const int kWmv1 = cv::VideoWriter::fourcc('W', 'M', 'V', '1');

INSTANTIATE_TEST_SUITE_P(Paths, MovieCodecTest,
                         ::testing::Values(CodecCase{"clip.avi", kDivx}, CodecCase{"clip.AVI", kDivx},
                                           CodecCase{"sample_out/sample.mp4", kMp4v},
                                           CodecCase{"CLIP.Mp4", kMp4v},
                                           CodecCase{"clip.mpeg", kPim1},
                                           CodecCase{"clip.wmv", kWmv1},
                                           CodecCase{"a.b/c.d.wmv", kWmv1},
                                           CodecCase{".avi", kDivx}, CodecCase{"clip.mp4v", 0},
                                           CodecCase{"clip.mpg", 0}, CodecCase{"clip", 0},
                                           CodecCase{"out.dir/clip", 0}, CodecCase{"clip.", 0},
                                           CodecCase{"", 0}));

}  // namespace
