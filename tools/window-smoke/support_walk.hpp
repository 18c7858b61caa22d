#pragma once
// window-smoke --support PNG_PREFIX: the support desk in the program's own window, against a
// local ticket service. See support_walk.cpp for the walk.

namespace smoke {

int support_main(int argc, char** argv);

}  // namespace smoke
