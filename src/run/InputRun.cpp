#include "run/InputRun.h"

#include <chrono>

#include "platform/MessagePump.h"
#include "run/TRunDriver.h"

namespace MRVN {

InputRunResult RunInputFrames(const std::vector<Input>& inputs, TRunDriver& driver,
                              const FrameSeen& seen, const std::function<bool()>& stop,
                              std::vector<std::string>* notes) {
    using Clock = std::chrono::steady_clock;
    // A frame takes milliseconds; a minute without any result means segmentation
    // is stuck.
    constexpr auto kQuiet = std::chrono::seconds(60);
    InputFeed feed(inputs, seen);
    InputRunResult result;
    driver.startSegmentation();
    while (feed.more() || driver.outstanding() > 0) {
        // A stopped run reads no further frame; those already read are finished.
        if (stop && stop()) feed.stop();
        // Read before the pass: a pass that then finds no result leaves only frames
        // that segmentation dropped.
        const bool settled = !feed.more() && driver.settled();
        if (driver.pass(feed)) continue;
        if (settled || Clock::now() - driver.lastProgress() > kQuiet) {
            result.noResult = driver.outstanding();
            break;
        }
        nsPlatform::SleepMs(1);
    }
    driver.stopSegmentation();
    if (notes) *notes = feed.takeNotes();
    feed.rethrowInputError();
    result.framesRead = feed.framesRead();
    return result;
}

}  // namespace MRVN
