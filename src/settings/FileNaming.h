#pragma once

#include <limits>
#include <string>

// The rules for the names of the files a run writes, as the settings give them:
// the printf patterns of exported images (checked before a pattern is stored and
// again before it is used, since the store may have been edited by hand) and the
// codec a result movie's extension stands for. Pure functions, any thread.

namespace FileNameFormat {

// Number of integer conversions in format: each one of d i o u x X with optional
// flags from "-+ #0" and a decimal width of at most MRVN::kMaxFieldWidthDigits
// digits; "%%" is a literal percent sign. -1 when the format holds any other
// conversion (strings, "%n"), a length modifier, a precision, a "*" width, a
// positional argument, a wider field or a lone "%" at its end, and also as soon
// as a conversion beyond the first maxConversions is met. *why, when given, then
// says what was refused.
int integerConversions(const std::string& format,
                       int maxConversions = std::numeric_limits<int>::max(),
                       std::string* why = nullptr);

// The learning image name: exactly two integer conversions (frame number and
// candidate ordinal) and nothing else; fewer would give every candidate of a
// frame the same name.
bool isLearningImageFormat(const std::string& format);

}  // namespace FileNameFormat

namespace MRVN {

constexpr int kMaxFieldWidthDigits = 3;

// Whether a file-name pattern from the settings may be handed to printf with
// integer arguments: at most maxConversions conversions as
// FileNameFormat::integerConversions accepts them. *why, when given, says what
// was refused.
bool CheckIntFormat(const std::string& format, int maxConversions, std::string* why = nullptr);

}  // namespace MRVN

// Codec of a result movie, chosen by the movie file's extension: the text from
// the path's last "." onwards, compared without regard to case.
//   ".avi" DIVX, ".mp4" MP4V, ".mpeg" PIM1, ".wmv" WMV1
// Returns the cv::VideoWriter::fourcc code, or 0 when the extension has no codec
// (also when the path has no "." at all).
int fourccForPath(const std::string& path);
