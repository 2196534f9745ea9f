#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console_internal.h"

// Removed from its folder the moment it is made, so that nothing is left
// behind however the test ends; the descriptor keeps it while it is open.
static int unlinked_temporary_file() {
    std::string path = testing::TempDir() + "console-screen-XXXXXX";
    int descriptor = mkstemp(path.data());
    if (descriptor >= 0) unlink(path.c_str());
    return descriptor;
}

// A file to stand for standard output.
struct TemporaryFile {
    int descriptor = unlinked_temporary_file();
    ~TemporaryFile() {
        if (descriptor >= 0) close(descriptor);
    }
    std::string contents() const {
        struct stat status {};
        if (fstat(descriptor, &status) != 0) return "(unreadable)";
        std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
        if (pread(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return "(unreadable)";
        return bytes;
    }
    bool empty() const { return ftruncate(descriptor, 0) == 0 && lseek(descriptor, 0, SEEK_SET) == 0; }
};

// The three characters of the pieces, with their forms on a UTF-8 terminal:
// a Latin letter (1 byte), a Cyrillic letter (2) and a box-drawing line (3).
static std::string form(unsigned char byte, bool utf8) {
    if (!utf8) return std::string(1, static_cast<char>(byte));
    switch (byte) {
    case 0xA6: return "\xd0\xb6";      // ж, U+0436
    case 0xC4: return "\xe2\x94\x80";  // ─, U+2500
    default: return std::string(1, static_cast<char>(byte));
    }
}

// A held screen (full-screen mode, not a terminal) writes out what it holds
// only when a byte's longest form, 3 bytes, might not fit in its buffer: so
// before a byte that comes when more than screen_capacity - 3 bytes are held,
// whatever the byte's own form. Each case fills the buffer with Latin letters
// to just below that point, then puts one piece that ends (counted as if
// nothing were written out) near the buffer's end; what the file holds after
// the piece, worked out by hand from that rule, is given as its length: the
// file then holds the first so many bytes of the whole stream. After the final
// write-out it holds the whole stream, every byte in its form.
TEST(Screen, PiecesEndingAtTheBufferEnd) {
    constexpr int C = screen_capacity;
    struct Case {
        bool utf8;
        int held;           // Latin letters put before the piece
        const char* piece;  // code page 866 bytes
        int end;            // where the piece ends in the buffer
        int written;        // bytes in the file after the piece
    };
    const Case cases[] = {
        // Every form is one byte: the write-out comes before the byte that finds C - 2 held.
        {false, C - 7, "\xa6\xc4" "a", C - 4, 0},
        {false, C - 6, "\xa6\xc4" "a", C - 3, 0},
        {false, C - 5, "\xa6\xc4" "a", C - 2, 0},
        {false, C - 4, "\xa6\xc4" "a", C - 1, C - 2},  // before the a
        {false, C - 3, "\xa6\xc4" "a", C, C - 2},      // before the ─
        {false, C - 2, "\xa6\xc4" "a", C + 1, C - 2},  // before the ж
        // Box-drawing lines, 3 bytes each: one that starts at C - 3 still fits.
        {true, C - 10, "\xc4\xc4", C - 4, 0},
        {true, C - 9, "\xc4\xc4", C - 3, 0},
        {true, C - 8, "\xc4\xc4", C - 2, 0},
        {true, C - 7, "\xc4\xc4", C - 1, 0},
        {true, C - 6, "\xc4\xc4", C, 0},
        {true, C - 5, "\xc4\xc4", C + 1, C - 2},  // before the second, held C - 5 + 3
        // Cyrillic letters, 2 bytes each: the rule reckons with 3 all the same.
        {true, C - 8, "\xa6\xa6", C - 4, 0},
        {true, C - 7, "\xa6\xa6", C - 3, 0},
        {true, C - 6, "\xa6\xa6", C - 2, 0},
        {true, C - 5, "\xa6\xa6", C - 1, 0},      // the second comes with C - 3 held
        {true, C - 4, "\xa6\xa6", C, C - 2},      // the second comes with C - 2 held
        {true, C - 3, "\xa6\xa6", C + 1, C - 1},  // the second comes with C - 1 held
        // Mixed: the buffer exactly full without a write-out, and a full buffer written out.
        {true, C - 4, "a\xc4", C, 0},
        {true, C - 4, "\xa6\xc4", C + 1, C - 2},   // before the ─, held C - 4 + 2
        {true, C - 5, "\xa6\xc4" "a", C + 1, C},   // the ─ fills the buffer, the a comes after
        // One piece alone longer than the buffer.
        {false, 0, nullptr, C + 1, C - 2},
        {true, 0, nullptr, C + 1, C - 2},
    };
    TemporaryFile file;
    ASSERT_GE(file.descriptor, 0);
    for (const Case& c : cases) {
        std::string piece = c.piece != nullptr ? c.piece : std::string(C + 1, 'a');
        std::string lead(static_cast<std::size_t>(c.held), 'a');
        std::string stream = lead;
        for (unsigned char byte : piece) stream += form(byte, c.utf8);
        SCOPED_TRACE(testing::Message() << "utf8 " << c.utf8 << ", " << c.held << " held, piece of "
                                        << piece.size() << " ending at capacity " << c.end - C);
        ASSERT_EQ(static_cast<int>(stream.size()), c.end);  // the case is what its comment says

        ASSERT_TRUE(file.empty());
        platform::Channels channels{};
        channels.output = file.descriptor;
        channels.output_type = platform::output_kind::regular_file;
        channels.utf8 = c.utf8;
        start_screen(channels, output_rules(channels.output_type, console_mode::full_screen));
        screen_put(reinterpret_cast<const unsigned char*>(lead.data()), static_cast<int>(lead.size()));
        EXPECT_EQ(file.contents(), "");
        screen_put(reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
        EXPECT_TRUE(file.contents() == stream.substr(0, static_cast<std::size_t>(c.written)))
            << file.contents().size() << " bytes written out, " << c.written << " expected";
        screen_write_out();
        EXPECT_TRUE(file.contents() == stream) << file.contents().size() << " bytes in all, " << stream.size()
                                               << " expected";
    }
}
