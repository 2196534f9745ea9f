// The four property tests of a binary relation on a set of at most
// max_elements elements, and the "да"/"нет" answer of a property line.
// The relation is given by its 0/1 matrix: cell (p, q) is 1 when the pair of
// the elements at positions p and q belongs to it. Only the top-left
// set_size by set_size block is read; the tests change nothing.
#pragma once

#include <cstdint>

constexpr std::int16_t max_elements = 11;

using relation_cells = std::int16_t[max_elements][max_elements];

bool is_reflexive(const relation_cells& relation_matrix, std::int16_t set_size);
bool is_symmetric(const relation_cells& relation_matrix, std::int16_t set_size);
bool is_antisymmetric(const relation_cells& relation_matrix, std::int16_t set_size);
bool is_transitive(const relation_cells& relation_matrix, std::int16_t set_size);

// Code page 866 text, ready for write_text.
const char* yes_no_text(bool flag);
