#pragma once

#include <QIcon>

// The pictures of the main window's buttons, drawn in code. Each icon carries a
// separate greyed picture for the disabled state.
enum class ToolGlyph { Input, Output, Learn, Execute, Pause, Stop, Quit, SampleMovies };

QIcon MakeToolIcon(ToolGlyph glyph);
