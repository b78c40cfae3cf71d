/*
 * Process entry point: copies the arguments into strings and hands over control for good.
 */
#include "speech/transcribe.h"

int main(int argc, char** argv) { Main::main({argv, argv + argc}); }
