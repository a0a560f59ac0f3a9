// The editor with a fault of the file system under its positioned writes,
// for the end-to-end tests of a full disk: the same program as qvn_edit but
// for the fault that the environment asks for (see support/io_faults.h).
#include "editor/startup.h"
#include "support/io_faults.h"

int main() {
    qvn::test::IoFault hole = qvn::test::write_hole_from_environment();
    if (hole.kind != qvn::test::IoFault::Kind::None) qvn::test::set_write_fault(hole);
    qvn::run_editor();
}
