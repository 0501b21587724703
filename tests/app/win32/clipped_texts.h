#pragma once
// Finds the texts a window shows cut: a label, button, list-view header or
// list cell whose text needs more room than its control gives it, and a
// label that a separator line or the status bar crosses.
//
// Texts are measured as SimSun 9 pt draws them, the font the program asks
// for and Windows has: 6 pixels for a half-width character and 12 for a
// full-width one, lines 12 pixels apart. Under Wine a substitute face draws
// them, whose measured and drawn widths disagree for some punctuation, so
// its own measure would judge what Windows shows wrongly either way.
#include <windows.h>

/// Prints one line per cut text among `window`'s visible controls:
///   clipped: "TEXT" needs N px, has M px
///   crossed: "TEXT" by a separator|the status bar
/// (line breaks in TEXT printed as "\n"). Returns the number of lines.
int reportClippedTexts(HWND window);
