#pragma once

#include <string>

// Names of result images come from a printf format that the user types in the
// output settings. Before it is handed to snprintf it must be known to consume
// at most one int: literal text, "%%", and at most one conversion of d, i, o, u,
// x or X with flags ("-+ #0"), a decimal width and a decimal precision. No "*",
// no length modifier, no other conversion. Pure functions, any thread.
namespace nsImageName {

// True when `format` is safe to use with one int argument. Otherwise false and,
// when `why` is given, a one-line reason.
bool checkFormat(const std::string& format, std::string* why = nullptr);

// The name for one frame. Only for formats that checkFormat accepted. Returns
// false (and leaves `name` empty) when the name is longer than `maxLength`.
bool formatName(const std::string& format, int number, std::string& name,
                std::size_t maxLength = 255);

}  // namespace nsImageName
