// The four property tests against hand-picked relations and against the
// definitions themselves, written as plain quantifiers over all positions.

#include "relation_props/properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// An array type can't be returned or copied by value, so the matrix is wrapped in a struct, which
// can.
struct relation {
    relation_cells cells;
};

// Cells outside the set_size by set_size block get outside_fill, so a test
// that reads past the block gives itself away.
relation make_relation(int set_size, const std::vector<std::pair<int, int>>& pairs, std::int16_t outside_fill) {
    relation r{};
    for (int p = 0; p < max_elements; ++p)
        for (int q = 0; q < max_elements; ++q)
            r.cells[p][q] = (p < set_size && q < set_size) ? 0 : outside_fill;
    // The pairs go in after the fill and are not checked against the array, so both positions of a
    // pair must lie in 0..max_elements-1. A pair listed twice just sets its cell again.
    for (auto [p, q] : pairs) r.cells[p][q] = 1;
    return r;
}

struct answers {
    bool reflexive, symmetric, antisymmetric, transitive;
};

// Runs the four tests on one matrix. The order of the braces must match the field order of
// answers, as nothing else ties a result to its name.
answers test_all(const relation& r, int set_size) {
    std::int16_t n = static_cast<std::int16_t>(set_size);
    return {is_reflexive(r.cells, n), is_symmetric(r.cells, n), is_antisymmetric(r.cells, n),
            is_transitive(r.cells, n)};
}

struct table_case {
    const char* name;
    int set_size;
    std::vector<std::pair<int, int>> pairs;  // positions (row, column)
    answers expected;
};

// The pairs come row by row, so the last one is (n-1, n-1). The case with a missing diagonal cell
// relies on this when it pops the last pair.
std::vector<std::pair<int, int>> full(int n) {
    std::vector<std::pair<int, int>> pairs;
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) pairs.push_back({p, q});
    return pairs;
}

// The expected answers stand in the order reflexive, symmetric, antisymmetric, transitive. For the
// chain (0,1), (1,2) the missing (0,2) makes only the last one fail on its own account; with
// (10,10) removed from the full relation, (10,0) and (0,10) still need it, so transitivity fails
// while symmetry holds.
const std::vector<table_case> cases = {
    {"empty relation on two", 2, {}, {false, true, true, true}},
    {"empty relation on eleven", 11, {}, {false, true, true, true}},
    {"full relation on two", 2, full(2), {true, true, false, true}},
    {"full relation on eleven", 11, full(11), {true, true, false, true}},
    {"one element, cell clear", 1, {}, {false, true, true, true}},
    {"one element, cell set", 1, {{0, 0}}, {true, true, true, true}},
    {"a pair and its reverse", 2, {{0, 1}, {1, 0}}, {false, true, false, false}},
    {"a pair and its reverse, far apart", 5, {{4, 1}, {1, 4}}, {false, true, false, false}},
    {"a pair and its reverse with both loops", 2, {{0, 1}, {1, 0}, {0, 0}, {1, 1}}, {true, true, false, true}},
    {"part of the diagonal", 3, {{0, 0}, {2, 2}}, {false, true, true, true}},
    {"the whole diagonal", 3, {{0, 0}, {1, 1}, {2, 2}}, {true, true, true, true}},
    {"only the pair of the first two of three", 3, {{0, 1}}, {false, false, true, true}},
    {"a chain without its shortcut", 3, {{0, 1}, {1, 2}}, {false, false, true, false}},
    {"a chain with its shortcut", 3, {{0, 1}, {1, 2}, {0, 2}}, {false, false, true, true}},
    {"a loop-free cycle", 3, {{0, 1}, {1, 2}, {2, 0}}, {false, false, true, false}},
    {"less or equal on four", 4,
     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}},
     {true, false, true, true}},
    {"last diagonal cell missing", 11, [] { auto p = full(11); p.pop_back(); return p; }(),
     {false, true, false, false}},
    {"no elements", 0, {}, {true, true, true, true}},
    {"negative size", -1, {}, {true, true, true, true}},
};

TEST(relation_properties, table_of_relations) {
    for (const table_case& c : cases)
        for (std::int16_t fill : {0, 1}) {
            // The checks below are shared by all cases, so the trace tells which case and which
            // fill failed.
            SCOPED_TRACE(std::string(c.name) + (fill ? ", ones outside" : ", zeros outside"));
            answers got = test_all(make_relation(c.set_size, c.pairs, fill), c.set_size);
            EXPECT_EQ(got.reflexive, c.expected.reflexive);
            EXPECT_EQ(got.symmetric, c.expected.symmetric);
            EXPECT_EQ(got.antisymmetric, c.expected.antisymmetric);
            EXPECT_EQ(got.transitive, c.expected.transitive);
        }
}

// The definitions, over every position and with nothing left out.
answers by_definition(const relation& r, int n) {
    // Flags start true and can only drop, with no early exit, so a size of zero or less leaves all
    // four true.
    answers a{true, true, true, true};
    auto in = [&](int p, int q) { return r.cells[p][q] == 1; };
    for (int p = 0; p < n; ++p) {
        if (!in(p, p)) a.reflexive = false;
        for (int q = 0; q < n; ++q) {
            if (in(p, q) != in(q, p)) a.symmetric = false;
            if (p != q && in(p, q) && in(q, p)) a.antisymmetric = false;
            for (int s = 0; s < n; ++s)
                if (in(p, q) && in(q, s) && !in(p, s)) a.transitive = false;
        }
    }
    return a;
}

// A failed ASSERT leaves only this function, so the calling loops go on with the next relation,
// and one relation reports at most its first wrong answer.
void expect_same(const relation& r, int n) {
    answers want = by_definition(r, n);
    answers got = test_all(r, n);
    ASSERT_EQ(got.reflexive, want.reflexive);
    ASSERT_EQ(got.symmetric, want.symmetric);
    ASSERT_EQ(got.antisymmetric, want.antisymmetric);
    ASSERT_EQ(got.transitive, want.transitive);
}

// The bits of a counter are the cells: bit p * n + q is cell (p, q), so for n = 3 bit 5 is cell
// (1, 2). Four elements give 2^16 = 65536 relations, and n = 0 gives one empty relation.
TEST(relation_properties, every_relation_on_up_to_four_elements) {
    // Fills the cells outside the block; the fixed seed makes a failure repeatable.
    std::mt19937 noise(7);
    for (int n = 0; n <= 4; ++n)
        for (unsigned bits = 0; bits < (1u << (n * n)); ++bits) {
            relation r{};
            for (int p = 0; p < max_elements; ++p)
                for (int q = 0; q < max_elements; ++q)
                    r.cells[p][q] = (p < n && q < n) ? (bits >> (p * n + q)) & 1 : noise() & 1;
            SCOPED_TRACE("n = " + std::to_string(n) + ", bits = " + std::to_string(bits));
            expect_same(r, n);
        }
}

// Random relations on five to eleven elements. Plain random matrices are
// hardly ever transitive or symmetric, so some are closed first; every answer
// must come up both ways or the comparison proves little.
TEST(relation_properties, random_relations_on_up_to_eleven_elements) {
    std::mt19937 random(2024);
    int answered_yes[4] = {}, answered_no[4] = {};
    for (int n = 5; n <= max_elements; ++n)
        for (int sample = 0; sample < 3000; ++sample) {
            relation r{};
            // Density of set cells, 2 to 61 percent, drawn anew for each sample.
            int percent = static_cast<int>(random() % 60) + 2;
            for (int p = 0; p < max_elements; ++p)
                for (int q = 0; q < max_elements; ++q)
                    r.cells[p][q] = (p < n && q < n) ? (static_cast<int>(random() % 100) < percent) : random() & 1;
            // Kind 0 stays as drawn; the other kinds are made symmetric, transitive and reflexive
            // in turn.
            int kind = sample % 4;
            if (kind == 1)
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q)
                        if (r.cells[p][q]) r.cells[q][p] = 1;
            // Warshall's transitive closure in place. The middle element k must be the outermost
            // loop, or paths through several elements could be missed.
            if (kind == 2)
                for (int k = 0; k < n; ++k)
                    for (int p = 0; p < n; ++p)
                        for (int q = 0; q < n; ++q)
                            if (r.cells[p][k] && r.cells[k][q]) r.cells[p][q] = 1;
            if (kind == 3)
                for (int p = 0; p < n; ++p) r.cells[p][p] = 1;
            SCOPED_TRACE("n = " + std::to_string(n) + ", sample " + std::to_string(sample));
            expect_same(r, n);
            answers a = by_definition(r, n);
            bool flags[4] = {a.reflexive, a.symmetric, a.antisymmetric, a.transitive};
            // Tallied from the definition's answers, in the order of flags.
            for (int k = 0; k < 4; ++k) (flags[k] ? answered_yes : answered_no)[k]++;
        }
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(answered_yes[k], 50) << "property " << k;
        EXPECT_GT(answered_no[k], 50) << "property " << k;
    }
}

// The expected bytes are written as escapes, so the check doesn't depend on the encoding of this
// source.
TEST(relation_properties, yes_no_text_is_code_page_866) {
    EXPECT_STREQ(yes_no_text(true), "\xA4\xA0");
    EXPECT_STREQ(yes_no_text(false), "\xAD\xA5\xE2");
}

}  // namespace
