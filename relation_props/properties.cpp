// Each test answers false at the first position that fails it. The matrix
// only ever holds 0 and 1, so a cell compared with 1 is simply "set".

#include "relation_props/properties.h"

#include "console/cp866_text.h"

bool is_reflexive(const relation_cells& relation_matrix, std::int16_t set_size) {
    for (int p = 0; p < set_size; ++p)
        if (relation_matrix[p][p] == 0) return false;
    return true;
}

// Only the cells above the diagonal are walked: each is held against its
// mirror cell, and the diagonal mirrors itself.
bool is_symmetric(const relation_cells& relation_matrix, std::int16_t set_size) {
    for (int p = 0; p + 1 < set_size; ++p)
        for (int q = p + 1; q < set_size; ++q)
            if (relation_matrix[p][q] != relation_matrix[q][p]) return false;
    return true;
}

// A pair of an element with itself never breaks antisymmetry, so the
// diagonal is not looked at.
bool is_antisymmetric(const relation_cells& relation_matrix, std::int16_t set_size) {
    for (int p = 0; p + 1 < set_size; ++p)
        for (int q = p + 1; q < set_size; ++q)
            if (relation_matrix[p][q] == 1 && relation_matrix[q][p] == 1) return false;
    return true;
}

// Every triple, equal positions included: (a, b) and (b, a) need (a, a).
bool is_transitive(const relation_cells& relation_matrix, std::int16_t set_size) {
    for (int p = 0; p < set_size; ++p)
        for (int q = 0; q < set_size; ++q)
            for (int r = 0; r < set_size; ++r)
                if (relation_matrix[p][q] == 1 && relation_matrix[q][r] == 1 &&
                    relation_matrix[p][r] == 0)
                    return false;
    return true;
}

const char* yes_no_text(bool flag) {
    static constexpr cp866_text yes{"да"};
    static constexpr cp866_text no{"нет"};
    return flag ? yes : no;
}
