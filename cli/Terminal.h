// The command line's standard streams.
#ifndef FCDB_CLI_TERMINAL_H
#define FCDB_CLI_TERMINAL_H

namespace fcdb::cli {

// Standard input, standard output and standard error as the program's own: bytes pass as
// they are (Windows would turn each \n into \r\n), and a Windows console
// shows UTF-8 and takes the progress line's escape sequences. Called once,
// first thing.
void prepareStandardStreams();

// True when standard error is a terminal that can show the progress line
// (on Windows: a console that takes its escape sequences).
bool standardErrorIsTerminal();

// True when standard output is a terminal (or a console), where no binary
// output should go.
bool standardOutputIsTerminal();

// True when standard input is a terminal (or a console), from which no
// database comes.
bool standardInputIsTerminal();

} // namespace fcdb::cli

#endif
