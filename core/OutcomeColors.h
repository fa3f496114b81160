#pragma once
// The colours that the file lists draw an outcome in, and the colour legend that explains
// them. A colour the user chose is drawn as chosen. A colour that is still its setting's
// default is made readable: its text takes the nearest lightness of its hue with a contrast of
// 4.5:1 against the background it is drawn on, and in a dark palette a light default
// background (silver) gives way to its dark counterpart, so that the pair still stands out
// from the plain rows without glaring.
//
// Nothing here fails. Reads the palette through the system colours: user-interface thread.

#include "core/Settings.h"
#include "platform/Colors.h"

#include <string>
#include <vector>

struct AppState;

namespace outcome {

struct ColorPair {
    platform::ColorRef text = 0;
    platform::ColorRef background = 0;
    friend bool operator==(const ColorPair&, const ColorPair&) = default;
};

// Whether the desktop's palette is dark: its window colour darker than its text.
bool DarkPalette();

// What the pair stored in `textField` and `backgroundField` (values `stored`) is drawn as.
ColorPair Drawn(settings::ColorField textField, settings::ColorField backgroundField,
                ColorPair stored);
// The same for a page whose palette is known: `dark` in place of the desktop's (a report).
ColorPair Drawn(settings::ColorField textField, settings::ColorField backgroundField,
                ColorPair stored, bool dark);

// The fill of the empty row opposite an entry that only the other side holds: the row
// background moved a little towards the text drawn on it. It stands apart from the plain
// rows, from the outcome colours and from the hatching of rows at work, so that a one-sided
// entry never passes for an identical one.
platform::ColorRef MissingFill(platform::ColorRef background, platform::ColorRef text);
ColorPair Drawn(const AppState& app, settings::ColorField textField,
                settings::ColorField backgroundField);

// One line of the colour legend: the outcome's word, where and when it shows, and its colours
// as the lists draw them.
struct LegendEntry {
    std::string word;
    std::string meaning;
    ColorPair colors;
};
// "Newer", "Older", "Larger", "Smaller", "Attrs", "Bytes", then unique rows, the missing
// side opposite them, identical rows, moved files ("Moved") and "Name" (names spelled otherwise).
std::vector<LegendEntry> Legend(const AppState& app);

} // namespace outcome
