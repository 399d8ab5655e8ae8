// The program's entry point: the application object is a global of the system's code.
#include "framework/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
