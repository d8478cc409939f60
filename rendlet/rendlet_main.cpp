/*
 * Hands the process's arguments to RendletMain and returns its result.
 */
#include "rendlet/rendlet.h"

int main(int argc, char** argv) {
    return RendletMain(argc, argv);
}
