#pragma once
// The program's own window messages. The numbers are fixed.

#include "platform/ErrorReport.h" // UWM_DISPLAY_EVENT
#include "platform/Window.h"

constexpr unsigned UWM_SHOW_LOGO = platform::WM_USER + 200;     // 1224
constexpr unsigned UWM_SYNC_SCROLL = platform::WM_USER + 202;   // 1226
constexpr unsigned UWM_BUSY = platform::WM_USER + 203;          // 1227
constexpr unsigned UWM_TREE_READY = platform::WM_USER + 205;    // 1229
constexpr unsigned UWM_TREE_DESELECT = platform::WM_USER + 206; // 1230
constexpr unsigned UWM_LISTS_FILLED = platform::WM_USER + 207;  // 1231
constexpr unsigned UWM_REFRESH = platform::WM_USER + 208;       // 1232
// Workers ask the frame to compose its title again (the marked counts changed).
constexpr unsigned UWM_UPDATE_TITLE = platform::WM_USER + 209; // 1233
// The operation workers leave what a copy, move or delete did in the status bar (the text,
// a std::string, is the message's payload).
constexpr unsigned UWM_STATUS_TEXT = platform::WM_USER + 210; // 1234

static_assert(UWM_SHOW_LOGO == 1224 && UWM_REFRESH == 1232 && UWM_DISPLAY_EVENT == 11023);
