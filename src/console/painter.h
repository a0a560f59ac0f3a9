// The screen painter: the frame with its title and the list of the screen
// that the editor state names, with its highlight.
#pragma once

#include <cstdint>

namespace qvn {

constexpr const char kTitle[] = "Qorvane Saved Game Editor";

void paint_frame();
void paint_list();
int digit_count(uint32_t value);

}  // namespace qvn
