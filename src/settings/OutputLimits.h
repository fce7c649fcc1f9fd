#pragma once

#include <QString>
#include <cstdint>

// How far the outputs of a run may grow: the detection log's size and the learning
// images of objects that stay put. Stored in the output section beside the output
// settings, each value only where it differs from its default, so that a store
// keeping the defaults holds the text it always held.
namespace MRVN {

struct typOutputLimits {
    // The log is moved aside once it would grow beyond logLimitMegabytes (0: never):
    // to "<log>.1", the older ones one number up, keeping logKeptFiles of them.
    int32_t logLimitMegabytes = 16;
    int32_t logKeptFiles = 3;
    // "Learning data output" writes an object only on the first frame it is seen at
    // its place (the same box and the same pixels as in the frame before); off, it
    // writes every object of every frame.
    bool learnImagesOncePerObject = true;
};

extern const QString INI_OUTPUT_LOG_LIMIT_MB;
extern const QString INI_OUTPUT_LOG_KEPT_FILES;
extern const QString INI_OUTPUT_LEARN_ONCE_PER_OBJECT;

// Missing values read as the defaults, negative numbers as 0. GUI thread.
bool loadOutputLimits(typOutputLimits& limits);
// Throws StoreError when the store cannot be written. GUI thread.
bool saveOutputLimits(const typOutputLimits& limits);

}  // namespace MRVN
