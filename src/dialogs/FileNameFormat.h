#pragma once

#include <string>

// Checks of the printf formats that name exported files, made before a format is
// stored so that the exporter is never handed one it cannot use safely.
namespace FileNameFormat {

// Number of integer conversions (one of "diouxX", with flags from "-+ #0" and a
// decimal width of at most three digits, as the exporters accept them) in format; "%%" is a literal percent sign. -1 when the format
// holds any other conversion, a length modifier, a precision, a "*" width or a
// lone "%" at its end.
int integerConversions(const std::string& format);

// The learning image name: exactly two integer conversions (frame number and
// candidate ordinal) and nothing else; fewer would give every candidate of a
// frame the same name.
inline bool isLearningImageFormat(const std::string& format) {
    return integerConversions(format) == 2;
}

}  // namespace FileNameFormat
