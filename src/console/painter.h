// The screen painter: the frame with its title and the list of the screen
// that the editor state names, with its highlight.
#pragma once

#include <cstdint>

namespace qvn {

constexpr const char kTitle[] = "Qorvane Saved Game Editor";
// The title in the top border: column 2 holds the left joint, then a blank,
// the title from kTitleColumn, a blank and the right joint.
constexpr uint8_t kTitleLeftJoint = 0xB5;   // ╡
constexpr uint8_t kTitleRightJoint = 0xC6;  // ╞
constexpr int kTitleColumn = 4;

void paint_frame();
void paint_list();

// The bottom border, with `line` in it between two joints as the title is
// in the top one; without a line (nullptr), with the note of the list
// shown, if it has one.
void paint_bottom_border(const char* line);

// Prints a text from (x, y) in the current attribute, every byte as the
// character of its cell, cut at the frame's right border; leaves the cursor
// after it and returns the number of cells written. Texts from file names,
// save files and the system go through it: none of their bytes is a control.
int print_plain_text(int x, int y, const char* text);
int digit_count(uint32_t value);

}  // namespace qvn
