/*
 * Prints the version string of the lzpt library it is built against.
 */
#include <lzpt.h>
#include <stdio.h>

int main(void) {
    puts(lzpt_version_string());
    return 0;
}
