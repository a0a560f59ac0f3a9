// The three message screens that end the run, and shutdown. Each screen is
// a fixed sequence of text pieces printed verbatim on a cleared screen in
// light grey; the host prints them on the terminal's normal screen, where
// they stay readable after the program has ended.
#include "editor/exits.h"

#include <cerrno>
#include <cstdio>

#include "console/key_state.h"
#include "console/screen.h"
#include "host/files.h"
#include "host/terminal.h"
#include "savedata/save_list.h"
#include "savedata/stored_value.h"

namespace qvn {

namespace {

template <int N>
void show_message(const char* const (&pieces)[N]) {
    set_text_attribute(kAttrMessage);
    clear_screen();
    for (const char* piece : pieces) host_print_message(piece);
}

}  // namespace

namespace {

// The lines after the directory-error screen's own texts that say what it
// cannot: the configuration file missing or unreadable, with the folder it
// was looked for in and the system's reason, and the Wine prefix a drive
// letter was looked up in. Formed in fixed buffers: nothing is allocated.
char currentFolder[WineLookup::kSize];
WineLookup wineLookup;
char causeLine[3 * WineLookup::kSize + 256];

const char* current_folder() {
    return host_current_folder(currentFolder, sizeof currentFolder) ? currentFolder : "the current folder";
}

void print_directory_error_causes() {
    // The folder as this system tried it, and why it could not be listed.
    if (host_listing_path()[0] != 0) {
        std::snprintf(causeLine, sizeof causeLine, "\nThe folder tried was %s: %s.\n", host_listing_path(),
                      host_error_text(host_listing_error()));
    } else {
        std::snprintf(causeLine, sizeof causeLine, "\nThe folder's path is too long: %s.\n",
                      host_error_text(host_listing_error()));
    }
    host_print_message(causeLine);
    if (installPath[0] == '~') {
        host_print_message("\nA ~ in qvn_edit.cfg is not expanded: write the folder's path in full (/home/...).\n");
    }
    if (configError == ENOENT) {
        std::snprintf(causeLine, sizeof causeLine, "\n%s was not found in %s, the folder the editor was started in.\n",
                      kConfigFileName, current_folder());
        host_print_message(causeLine);
    } else if (configError != 0) {
        std::snprintf(causeLine, sizeof causeLine, "\n%s in %s could not be read: %s.\n", kConfigFileName,
                      current_folder(), host_error_text(configError));
        host_print_message(causeLine);
    }
    if (!host_wine_lookup(saveFolderPath, &wineLookup)) return;
    char drive[3] = {saveFolderPath[0], ':', 0};
    if (wineLookup.driveFound) {
        std::snprintf(causeLine, sizeof causeLine, "\n%s was looked up in the Wine prefix %s, as %s\n", drive,
                      wineLookup.prefix, wineLookup.tried);
    } else {
        std::snprintf(causeLine, sizeof causeLine, "\nThe Wine prefix %s has no drive %s, so the folder tried was %s\n",
                      wineLookup.prefix[0] != 0 ? wineLookup.prefix : "(none: no HOME)", drive, wineLookup.tried);
    }
    host_print_message(causeLine);
}

}  // namespace

void directory_error_exit() {
    const char* const pieces[] = {
        "There was an error reading from the directory:",
        "\n\n",
        saveFolderPath,
        "\n\n",
        "Ensure the directory specified in the \"qvn_edit.cfg\" file",
        "\nis correct.",
        "\nTo find where Qorvane is installed, right-click on the game's icon,",
        "\nselect \"Properties\", then click on the \"Shortcut\" tab and check what",
        "\nis listed in the \"Target\" field.  Copy this into the \"qvn_edit.cfg\" file,",
        "\nexcept delete the trailing \"\\QorvaneLauncher.exe\".",
        "\n",
    };
    show_message(pieces);
    print_directory_error_causes();
    shutdown();
}

void no_characters_exit() {
    static const char* const pieces[] = {
        "Sorry, no valid characters found.",
        "\n",
        "\nThis may be because some files, which are generally very small",
        "\nare not saved in the same fashion by the game.",
        "\nI think this happens if you save it in a level where all enemies are",
        "\ndead or nothing much can change (random encounters especially).",
        "\nI didn't fully investigate this, however, and probably never will.",
        "\n",
        "\nSolution = try another file or save it somewhere else and try.",
        "\nIt always seems to work (that I've tried) if you save it on the map screen.",
        "\n",
    };
    show_message(pieces);
    close_open_save();  // nothing was written to it
    shutdown();
}

void farewell_exit() {
    static const char* const pieces[] = {
        "Thanks for using my Qorvane Saved Game Editor",
        "\nqvn_edit, the saved-game editor for Qorvane.",
        "\nEvery change was written to the save file the moment it was made.",
        "\nThere is no undo: keep a copy of any save you care about.",
        "\n",
    };
    show_message(pieces);
    shutdown();
}

void shutdown() {
    set_cursor_shape(CursorShape::Normal);
    restore_keyboard();
    host_exit(0);
}

}  // namespace qvn
