// The command line's main in the web build. The exit status is handed to exit() explicitly,
// which reports it to the page (onExit) and to node, as a return from main would not when
// the page runs main as a promising export (page_pre.js).
#include <cstdlib>

int velmo_main(int argc, char** argv);  // src/app/main.cpp, built with main renamed

int main(int argc, char** argv) { std::exit(velmo_main(argc, argv)); }
