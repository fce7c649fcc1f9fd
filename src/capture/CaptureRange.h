#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "settings/SettingsRecords.h"

// A desktop rectangle: left, top, right, bottom in virtual-screen pixels.
// Capture rectangles and selections have right and bottom inclusive; monitor
// rectangles and the monitor union have them exclusive.
struct TDesktopRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct TCaptureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Why a confirmed rectangle can or cannot be captured.
enum class CaptureRangeCheck {
    Usable,
    TooNarrow,        // fewer than 4 columns after rounding down, or no row
    TooFlat,          // wider than the frame width limit, but too flat to be scaled to it
    OutsideMonitors,  // not a single pixel on any monitor
};

// The window-free half of the main window's OpenCapture: what is loaded before
// the range selection window opens, and what is stored when it closes with OK.
// GUI thread (it reads and writes the settings store).
class TCaptureRange {
public:
    // Loads the input setting and the monitors, computes the monitor union and
    // reads the stored previous selection.
    void load();

    // Replaces the monitors that load() found (a source that knows its own, such
    // as the desktop portal's shared monitors); right, bottom exclusive.
    void useMonitors(const std::vector<TDesktopRect>& monitors);

    // True after useMonitors: only what those monitors show can be captured.
    bool monitorsShared() const { return shared; }
    // The monitors' rectangles (right, bottom exclusive).
    const std::vector<TDesktopRect>& monitors() const { return monitorList; }
    // The union of all monitors, always containing the point (0, 0); right and
    // bottom exclusive. The range selection window covers exactly this.
    TDesktopRect monitorUnion() const { return unionRect; }
    // The stored previous selection, in virtual-screen pixels; only meaningful
    // when hasLastSelection().
    bool hasLastSelection() const { return lastValid; }
    TDesktopRect lastRect() const { return last; }
    const MRVN::typInputSetting& inputSetting() const { return input; }

    // Whether a rectangle in virtual-screen pixels (right, bottom inclusive)
    // gives frames with pixels from a monitor.
    CaptureRangeCheck check(const TDesktopRect& rect) const;

    // `selectRect` is the confirmed selection in the window's client pixels;
    // shifted by the union's top-left it becomes the capture rectangle. Stores
    // it as the last selection and saves the input setting. False, with
    // nothing changed or stored, when the rectangle cannot be captured.
    // Throws MRVN::StoreError when the store cannot be written.
    bool confirm(const TDesktopRect& selectRect, TDesktopRect& captureRect,
                 TCaptureSize& captureSize);

    // The union of monitor rectangles, starting from (0, 0, 0, 0).
    static TDesktopRect unionOf(const std::vector<TDesktopRect>& monitors);
    // "%d %d %d %d" with surrounding blanks trimmed. True only when four
    // numbers in the 32-bit range were read; trailing text is ignored.
    static bool parseSelection(const QString& text, TDesktopRect& rect);
    static QString formatSelection(const TDesktopRect& rect);
    static CaptureRangeCheck check(const TDesktopRect& rect,
                                   const std::vector<TDesktopRect>& monitors);

private:
    MRVN::typInputSetting input;
    std::vector<TDesktopRect> monitorList;
    bool shared = false;
    TDesktopRect unionRect;
    bool lastValid = false;
    TDesktopRect last;
};
