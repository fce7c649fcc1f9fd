#pragma once

#include <cstddef>
#include <string>

// Names of result images: the user's printf format applied to the frame number.
namespace nsImageName {

// The longest path Linux takes (PATH_MAX, 4,096 bytes with its terminating zero);
// each of its names has a limit of its own, which the system enforces.
constexpr std::size_t kMaxPathLength = 4095;

// The name for one frame. Only for formats that MRVN::CheckIntFormat accepted with
// one conversion. Returns false (and leaves `name` empty) when the name is longer
// than `maxLength`. Pure function, any thread.
bool formatName(const std::string& format, int number, std::string& name,
                std::size_t maxLength = kMaxPathLength);

}  // namespace nsImageName
