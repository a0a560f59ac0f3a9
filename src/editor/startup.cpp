// The program's entry: start-up in its fixed order, the main loop, and the
// farewell screen when the user leaves from the save list.
#include "editor/startup.h"

#include "console/key_state.h"
#include "console/painter.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "editor/exits.h"
#include "editor/main_loop.h"
#include "editor/navigation.h"
#include "host/terminal.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_list.h"

namespace qvn {

bool prepare_editor() {
    set_text_attribute(kAttrText);
    build_field_catalogue();
    init_editor_state();
    read_install_path();  // also forms saveFolderPath
    if (!list_saves(saveFolderPath)) return false;
    sort_save_names(saveNames.count);
    editor.entryCount = saveNames.count;
    editor.visibleRows = visible_rows_for(saveNames.count);
    set_cursor_shape(CursorShape::Hidden);
    paint_list();
    return true;
}

void run_editor() {
    host_start_process();
    host_require_terminal();
    install_keyboard();
    if (!prepare_editor()) directory_error_exit();
    run_main_loop();
    farewell_exit();
}

}  // namespace qvn
