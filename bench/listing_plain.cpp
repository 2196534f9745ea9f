// listing_plain: the listing as a user would write it in plain C++, to set
// beside the program in the benchmark: std::cin for the answers and the keys,
// std::cout and an std::ofstream with their own buffering, a Gray-code loop
// and std::next_permutation. It writes the same "output.txt" as the program.
//
//   listing_plain subsets < input
//   listing_plain permutations < input
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "console/cp866_text.h"

static const char clear[] = "\x1b[H\x1b[2J";

// Formatted extraction of the count leaves its newline unread, so the rest of that line is dropped
// first. Each getline then takes its own newline too, which leaves the first pause key as the next
// byte for the caller.
static std::string read_elements(int n) {
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    std::string elements;
    for (int i = 1; i <= n; ++i) {
        static constexpr cp866_text element_prompt{"Элемент "};
        std::cout << element_prompt << i << " = ";
        std::string line;
        std::getline(std::cin, line);
        // Only the first byte of a line counts. An empty line, or a getline that fails at the end
        // of input, still adds a byte, so the string always holds n elements and the callers can
        // index up to n - 1.
        elements += line.empty() ? '\r' : line[0];
    }
    return elements;
}

static int subsets() {
    static constexpr cp866_text size_prompt{"\nВведите мощность множества n="};
    static constexpr cp866_text elements_header{"Введите элементы множества A"};
    static constexpr cp866_text page_pause{"Нажмите любую клавишу..."};
    std::cout << size_prompt;
    int n = 0;
    std::cin >> n;
    // A failed extraction leaves n at 0, so input that is not a number is turned away here as
    // well.
    if (n < 1 || n > 20) return 2;
    std::cout << elements_header << "\r\n";
    std::string elements = read_elements(n);
    std::ofstream out("output.txt", std::ios::binary);
    // Starting at 1 leaves out the empty set; the last k is 2^n - 1.
    for (long k = 1; k < (1L << n); ++k) {
        // Neighbouring values of this Gray code differ in one bit, so each subset gains or loses
        // one element. The highest bit stands for elements[0]: with n = 3 and elements a, b, c, k
        // = 2 gives gray = 3 (binary 011) and the line "2 { b, c }".
        long gray = k ^ (k >> 1);
        std::cout << k << " { ";
        out << k << " { ";
        bool first = true;
        for (int j = 0; j < n; ++j)
            if (gray >> (n - 1 - j) & 1) {
                if (!first) {
                    std::cout << ", ";
                    out << ", ";
                }
                std::cout << elements[j];
                out << elements[j];
                first = false;
            }
        std::cout << " }\r\n";
        out << " }\r\n";
        if (k % 20 == 0) {
            std::cout << page_pause << "\r\n";
            std::cin.get();  // std::cin is tied to std::cout: the page is shown first
            std::cout << clear;
        }
    }
    // Closing flushes what is still buffered, and a failure sets the stream's state, so the test
    // must come after it; it also catches any earlier failed write.
    out.close();
    return out ? 0 : 101;
}

static int permutations() {
    static constexpr cp866_text count_prompt{"\nВведите количество элементов множества А: "};
    static constexpr cp866_text elements_heading{"\nВведите элементы множества A\r"};
    static constexpr cp866_text page_pause{"Для продолжения нажмите любую клавишу..."};
    std::cout << count_prompt;
    int n = 0;
    std::cin >> n;
    if (n < 1 || n > 20) return 2;
    std::cout << elements_heading << "\n\n";
    std::string elements = read_elements(n);
    // Code page 866 order: the bytes compared as unsigned codes.
    auto code_order = [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); };
    // next_permutation returns false once it wraps round to the smallest ordering, so the loop
    // must start there, under the same comparison, to miss none. Equal elements give each distinct
    // ordering once: a, a, b lists 3 lines, not 6.
    std::sort(elements.begin(), elements.end(), code_order);
    std::ofstream out("output.txt", std::ios::binary);
    // 13! already exceeds 32 bits; 20!, about 2.4e18, fits in 64.
    unsigned long long count = 0;
    do {
        ++count;
        std::cout << count << ". ";
        // The file gets its line end before each ordering and the screen after it, so the file
        // opens with an empty line and its last line is unterminated.
        out << "\r\n" << count << ". ";
        for (char element : elements) {
            std::cout << element << ' ';
            out << element << ' ';
        }
        std::cout << "\r\n";
        if (count % 30 == 0) {
            std::cout << page_pause << "\r\n";
            std::cin.get();
            std::cout << clear;
        }
    } while (std::next_permutation(elements.begin(), elements.end(), code_order));
    out.close();
    return out ? 0 : 101;
}

int main(int argc, char** argv) {
    // An unknown argument and a rejected count both leave 2 here, and both end in the usage text.
    int status = 2;
    if (argc == 2 && std::strcmp(argv[1], "subsets") == 0) status = subsets();
    if (argc == 2 && std::strcmp(argv[1], "permutations") == 0) status = permutations();
    if (status == 2) {
        std::cerr << "usage: listing_plain subsets|permutations < input\n";
        return 2;
    }
    static constexpr cp866_text saved_message{"\nРезультат сохранен в файл output.txt в каталоге с программой"};
    std::cout << "\r" << saved_message << "\r\n";
    std::cin.get();
    return status;
}
