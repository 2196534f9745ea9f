#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console_internal.h"

// The rule byte by byte: before each byte, what is held is written out when
// the longest form might not fit.
struct HeldScreen {
    bool utf8;
    std::string held, written;
    void put(const std::string& bytes) {
        for (unsigned char byte : bytes) {
            if (static_cast<int>(held.size()) > screen_capacity - 3) {
                written += held;
                held.clear();
            }
            unsigned char form[3];
            int length = 1;
            form[0] = byte;
            if (utf8) length = utf8_of_cp866(byte, form);
            held.append(reinterpret_cast<char*>(form), length);
        }
    }
};

// A held screen (full-screen mode, not a terminal) takes pieces of every
// length across several ends of its buffer: after every piece the same bytes
// have been written out as byte by byte would have, and at the end the same
// stream.
TEST(Screen, PiecesAcrossTheBufferEndAsByteByByte) {
    for (bool utf8 : {false, true}) {
        std::string path = testing::TempDir() + "console-screen-XXXXXX";
        int file = mkstemp(path.data());
        ASSERT_GE(file, 0);
        platform::Channels channels{};
        channels.output = file;
        channels.utf8 = utf8;
        start_screen(channels, console_mode::full_screen);
        ASSERT_TRUE(screen_held());

        HeldScreen model{utf8, "", ""};
        unsigned state = 99;
        while (model.written.size() < 3u * screen_capacity) {
            state = state * 1103515245 + 12345;
            int length = 1 + static_cast<int>(state >> 16) % 300;
            std::string piece;
            // Listing lines, Cyrillic texts and box drawing (three-byte forms) in turn.
            for (int i = 0; i < length; ++i) {
                int kind = static_cast<int>(state >> 8) % 3;
                piece += static_cast<char>(kind == 0 ? 'a' + i % 26 : kind == 1 ? 0x80 + i % 48 : 0xB0 + i % 48);
            }
            screen_put(reinterpret_cast<const unsigned char*>(piece.data()), length);
            model.put(piece);
            struct stat status {};
            ASSERT_EQ(fstat(file, &status), 0);
            ASSERT_EQ(static_cast<std::size_t>(status.st_size), model.written.size()) << utf8;
        }
        screen_write_out();
        std::string shown(model.written.size() + model.held.size() + 1, '\0');
        ASSERT_EQ(pread(file, shown.data(), shown.size(), 0), static_cast<ssize_t>(shown.size() - 1));
        shown.pop_back();
        EXPECT_TRUE(shown == model.written + model.held) << utf8;
        close(file);
        unlink(path.c_str());
    }
}
