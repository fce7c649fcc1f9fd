#pragma once

#include <cstddef>
#include <string>

// Names of result images: the user's printf format applied to the frame number.
namespace nsImageName {

// The name for one frame. Only for formats that MRVN::CheckIntFormat accepted with
// one conversion. Returns false (and leaves `name` empty) when the name is longer
// than `maxLength`. Pure function, any thread.
bool formatName(const std::string& format, int number, std::string& name,
                std::size_t maxLength = 255);

}  // namespace nsImageName
