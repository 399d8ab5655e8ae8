// Registers the program's dialog templates, strings and images with the framework (once).
#pragma once

void RegisterTaporaResources();
