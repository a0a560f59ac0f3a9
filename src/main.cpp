// qvn_edit: a full-screen editor for Qorvane saved games.
#include "editor/startup.h"

int main() { qvn::run_editor(); }
