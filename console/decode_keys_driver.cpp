// Test driver: decodes key sequences given on standard input with the
// library's own key decoder, so that a script can check the sequences it takes
// from outside sources (the terminfo database) against the scan codes.
//
// Each input line is one sequence as hexadecimal byte pairs, fed to a fresh
// decoder byte by byte and then ended as the end of input ends it. Each output
// line names the keys it gave, separated by spaces: "S<n>" for an extended key
// with scan code n, "K<n>" for any other key code n. The first argument "utf8"
// decodes as in a UTF-8 locale.
#include <cstdio>
#include <cstring>

#include "console/console_internal.h"

static int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void print_keys(const int* keys, int count) {
    for (int i = 0; i < count; ++i) {
        if (keys[i] >= key_extended)
            std::printf(" S%d", keys[i] - key_extended);
        else
            std::printf(" K%d", keys[i]);
    }
}

int main(int argc, char** argv) {
    bool utf8 = argc > 1 && std::strcmp(argv[1], "utf8") == 0;
    static char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        KeyDecoder decoder;
        start_key_decoder(decoder, utf8, 127);
        int keys[max_keys_per_byte];
        std::printf("keys");
        for (int i = 0; hex_digit(line[i]) >= 0 && hex_digit(line[i + 1]) >= 0; i += 2) {
            unsigned char byte = static_cast<unsigned char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1]));
            print_keys(keys, feed_key_byte(decoder, byte, keys));
        }
        print_keys(keys, end_key_input(decoder, keys));
        std::printf("\n");
    }
    return 0;
}
