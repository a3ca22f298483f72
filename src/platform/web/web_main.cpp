// The command line's main in the web build. The engine's waits unwind and rewind the stack
// (Asyncify), after which a plain return from main reaches nobody: the exit status is handed
// to exit() explicitly, so that the page (and node) get it.
#include <cstdlib>

int velmo_main(int argc, char** argv);  // src/app/main.cpp, built with main renamed

int main(int argc, char** argv) { std::exit(velmo_main(argc, argv)); }
