// Windows programs expand * and ? in their own arguments (cmd.exe leaves them
// as typed). The MinGW-w64 C runtime does it before wmain when this is
// non-zero: each argument with * or ? that names files becomes those files,
// in the order the folder lists them, with the folder part as typed; one
// that names none stays as typed (and is then refused as a missing file); a
// quoted one is not expanded. The names come from the wide file API, so
// they reach wmain in UTF-16 whatever their letters.
extern "C" {
int _dowildcard = -1;
}
