#pragma once
// The stored text of a font: the fourteen fields of a font description separated by commas,
// "height,width,escapement,orientation,weight,italic,underline,strikeOut,charSet,
// outPrecision,clipPrecision,quality,pitchAndFamily,face name".

#include "platform/Fonts.h"

#include <string>
#include <string_view>

std::string FormatFontText(const platform::LogFont& font);

// Reads a stored font text into `font`. An empty text only empties the face name. Otherwise
// the thirteen numbers are read in order; the fields after the first one that does not read
// keep their values. The face name is the rest after the thirteenth comma, spaces included, up
// to the end or the first apostrophe.
void ParseFontText(std::string_view text, platform::LogFont& font);
