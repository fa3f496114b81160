/*
 * Turns the stored colour pairs of the comparison outcomes into the pairs that are shown, and
 * builds the legend from the same results. A pair goes in as stored values plus the fields they
 * came from. The fields are needed to look up each default in the settings table, and only colours
 * equal to their default are adjusted. Nothing is cached: palette and defaults are asked for on
 * every call, so a changed scheme shows at the next one.
 */
#include "core/OutcomeColors.h"

#include "platform/ReadableColors.h"
#include "state/AppState.h"

namespace outcome {
namespace {

using A = AppState;

// Compares by value: a user who picks exactly the default colour is treated as having chosen
// nothing. A default tied to a system colour is resolved now, so a stored number can stop matching
// once the palette changes.
bool IsDefault(settings::ColorField field, platform::ColorRef value) {
    return settings::DefaultColorOf(field) == value;
}

// The plain colours of a row of the left list: its text background and the palette's text.
ColorPair PlainColors(const AppState& app) {
    return {platform::GetSysColor(platform::SysColor::WindowText), app.ClrLeftFilesTextBk};
}

} // namespace

bool DarkPalette() {
    return platform::IsDarkScheme(platform::GetSysColor(platform::SysColor::Window),
                                  platform::GetSysColor(platform::SysColor::WindowText));
}

ColorPair Drawn(settings::ColorField textField, settings::ColorField backgroundField,
                ColorPair stored) {
    // Only the palette is decided here; the four-argument overload holds all the rules.
    return Drawn(textField, backgroundField, stored, DarkPalette());
}

ColorPair Drawn(settings::ColorField textField, settings::ColorField backgroundField,
                ColorPair stored, bool dark) {
    // Both tests use the stored pair, before anything is changed. For the newer-files pair, blue
    // on silver by default, a dark palette replaces the silver and then adjusts the blue. With
    // only the text changed by the user, both colours stay as stored; with only the background
    // changed, the blue is still adjusted, against that background.
    const bool defaultText = IsDefault(textField, stored.text);
    const bool defaultBackground = IsDefault(backgroundField, stored.background);
    ColorPair drawn = stored;
    // A background the user chose stays, and so does one under a text the user chose: the
    // user picked that text against it.
    if (defaultText && defaultBackground && dark) {
        drawn.background = platform::DarkCounterpart(stored.background);
    }
    if (defaultText) {
        // Must follow the background step, because the contrast is measured against the background
        // actually drawn.
        drawn.text = platform::WithContrast(stored.text, drawn.background);
    }
    return drawn;
}

platform::ColorRef MissingFill(platform::ColorRef background, platform::ColorRef text) {
    // An eighth of the way: enough to see at a glance, far from any text's contrast.
    const auto channel = [&](int shift) {
        // Signed values, since the text channel is often the smaller one. From 255 towards 0 gives
        // 255 - 31 = 224; from 0 towards 255 gives 31. The result lies between the two inputs, so
        // it cannot spill into the next channel, and a difference below 8 leaves the channel
        // unchanged.
        const int from = static_cast<int>((background >> shift) & 0xFF);
        const int to = static_cast<int>((text >> shift) & 0xFF);
        return static_cast<platform::ColorRef>(from + (to - from) / 8) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

ColorPair Drawn(const AppState& app, settings::ColorField textField,
                settings::ColorField backgroundField) {
    return Drawn(textField, backgroundField, {app.*textField, app.*backgroundField});
}

std::vector<LegendEntry> Legend(const AppState& app) {
    const auto pair = [&app](settings::ColorField text, settings::ColorField background) {
        return Drawn(app, text, background);
    };
    // Taken once because the identical rows borrow this pair when their highlighting is on.
    const ColorPair bytes = pair(&A::ClrBytesDiffFilesText, &A::ClrBytesDiffFilesTextBk);
    return {
        {"Newer", "Date column: changed later than the other side's entry",
         pair(&A::ClrNewerFilesText, &A::ClrNewerFilesTextBk)},
        {"Older", "Date column: changed earlier than the other side's entry",
         pair(&A::ClrOlderFilesText, &A::ClrOlderFilesTextBk)},
        {"Larger", "Size column: larger than the other side's entry",
         pair(&A::ClrLargerFilesText, &A::ClrLargerFilesTextBk)},
        {"Smaller", "Size column: smaller than the other side's entry",
         pair(&A::ClrSmallerFilesText, &A::ClrSmallerFilesTextBk)},
        {"Attrs", "Name column: the attributes differ",
         pair(&A::ClrAttrsDiffFilesText, &A::ClrAttrsDiffFilesTextBk)},
        {"Bytes", "Size column: the same size, but the contents differ", bytes},
        {"Unique", "Only on this side: the other list shows an empty row", PlainColors(app)},
        {"Missing",
         "The empty row opposite an entry that only the other side holds",
         {PlainColors(app).text, MissingFill(PlainColors(app).background, PlainColors(app).text)}},
        {"Identical",
         app.HilightIdentical != 0 ? "Name column: the same on both sides (in the Bytes colours)"
                                   : "The same on both sides: plain, unless Settings, Show "
                                     "highlights them",
         app.HilightIdentical != 0 ? bytes : PlainColors(app)},
        {"Moved",
         "Name column: only on this side here, but the other side holds the same "
         "content under another path (Check differences in, Moved files)",
         pair(&A::ClrMovedFilesText, &A::ClrMovedFilesTextBk)},
        {"Name",
         app.IgnoreNameSpelling != 0
             ? "Name column: spelled otherwise on the other side (counted as equal)"
             : "Name column: spelled otherwise on the other side (case, Unicode form)",
         pair(&A::ClrNameDiffFilesText, &A::ClrNameDiffFilesTextBk)},
    };
}

} // namespace outcome
