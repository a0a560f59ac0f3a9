// qvn_edit: a full-screen editor for Qorvane saved games.
#include "editor/command_line.h"
#include "editor/startup.h"

int main(int argc, char** argv) {
    qvn::answer_command_line(argc, argv);
    qvn::run_editor();
}
