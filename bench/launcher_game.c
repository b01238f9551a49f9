/* The game of the launcher's benchmarks, and the static program that they set it against: its
 * main writes one byte to standard output, so that whoever started it sees the moment it ran. */
#include <unistd.h>

int main(void) {
    const char ran = 'r';
    return write(1, &ran, 1) == 1 ? 0 : 1;
}
