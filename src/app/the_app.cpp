// The one application object of the program.
#include "app/tapora_app.h"

CTaporaApp theApp;
