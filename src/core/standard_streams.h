#pragma once

namespace skribel {

// Windows starts a program built for its graphical subsystem, as this one is there, without a
// console: from the Start menu or Explorer no console window opens beside it, and from a
// console its standard streams lead nowhere unless they were redirected. Joins the console of
// the process that started this one (cmd, PowerShell, Windows Terminal) for the streams that
// lead nowhere, so that -version, -h and the log reach the person who typed the command, and
// Ctrl+C reaches the program. Call first, before anything is written. Elsewhere the streams
// are the ones the program was started with, and this does nothing.
void joinStartingConsole();

// Where the log goes when no file is named and QUIET does not silence it: standard error, as
// a descriptor the logger does not own. On Windows, when standard error leads nowhere (no
// console, no redirection), the file skribel-companion.log in the folder "Skribel Companion"
// of the user's local application data instead, opened for appending and owned; -1 (nowhere)
// when it cannot be opened, since a program started without a console has no one to tell why.
struct DefaultLogOutput {
  int fd = 2;
  bool owned = false;
};
DefaultLogOutput defaultLogOutput();

}  // namespace skribel
