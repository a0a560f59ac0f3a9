// show_screen before any terminal has been started (as in every painter
// test): it must write nothing anywhere and leave the cell buffer alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "console/painter.h"
#include "console/screen.h"

namespace qvn {
namespace {

TEST(PainterShowScreenTest, WithoutATerminalWritesNothingAndKeepsTheCells) {
    screen = TextScreen{};
    set_text_attribute(kAttrText);
    paint_frame();
    set_cursor(3, 2);
    print_text("text\a");
    TextScreen before = screen;

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int savedOut = dup(STDOUT_FILENO);
    int savedErr = dup(STDERR_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(savedErr, 0);
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    show_screen();
    show_screen();
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    close(pipeEnds[1]);

    char byte;
    EXPECT_EQ(read(pipeEnds[0], &byte, 1), 0) << "show_screen wrote to standard output or error";
    close(pipeEnds[0]);
    EXPECT_EQ(std::memcmp(before.cells, screen.cells, sizeof screen.cells), 0);
    EXPECT_EQ(screen.bells, before.bells);
}

}  // namespace
}  // namespace qvn
