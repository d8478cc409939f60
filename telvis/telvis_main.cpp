/*
 * Hands the command line to TelvisMain and returns its result as the exit status.
 */
#include "telvis/telvis.h"

int main(int argc, char** argv) {
    return TelvisMain(argc, argv);
}
