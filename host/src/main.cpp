// The process entry: everything happens in the host's run function.
#include "lib.hpp"

int main() {
    pendra::host::app_main();
    return 0; // not reached: run() ends the process
}
