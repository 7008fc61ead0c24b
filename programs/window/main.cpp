#include "window_program.h"

int main(int argc, char** argv) { return kw::ui::RunWindowProgram(argc, argv); }
