// The editor with a fault of the file system under its positioned writes,
// for the end-to-end tests of a full disk and of a write that fails part
// way: the same program as qvn_edit but for the fault that the environment
// asks for (see support/io_faults.h).
#include "editor/startup.h"
#include "support/posix/io_faults.h"

int main() {
    qvn::test::IoFault fault = qvn::test::write_fault_from_environment();
    if (fault.kind != qvn::test::IoFault::Kind::None) qvn::test::set_write_fault(fault);
    qvn::run_editor();
}
