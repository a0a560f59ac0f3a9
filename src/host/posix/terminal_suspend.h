// Stop and continue. SIGTSTP sent from outside (Ctrl+Z sends nothing: the
// raw terminal makes it a plain byte) puts the terminal back as at the end
// of the run and stops the process, as the signal's default action would.
// SIGCONT, after that stop or after SIGSTOP (which cannot be caught): what
// the terminal still has of the editor is undone, then raw mode and every
// mode the editor had are set again, every held key is released (their
// releases went elsewhere) and the whole screen is drawn again. Both run in
// the key reader's signal watcher and hold the output lock meanwhile, so no
// screen is drawn on the terminal while it is not the editor's.
#pragma once

namespace qvn {

void stop_for_signal();
void continue_after_stop();

}  // namespace qvn
