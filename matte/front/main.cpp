/*
 * Passes all arguments, program name included, to the dispatcher, which ends the process.
 */
#include "matte/front/dispatch.h"

int main(int argc, char** argv) { Matte::main({argv, argv + argc}); }
