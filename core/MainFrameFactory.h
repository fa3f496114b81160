#pragma once
// The core starts the program but cannot know the window classes, which need Qt Widgets:
// the user interface registers a factory that creates and shows the main frame.
// User-interface thread only.

#include <functional>

class CKestrinApp;

// Creates the main frame with its bars and views and shows it; false when it could not.
using MainFrameFactory = std::function<bool(CKestrinApp&)>;

void RegisterMainFrameFactory(MainFrameFactory factory);
bool HasMainFrameFactory();
bool CreateMainFrame(CKestrinApp& app);
