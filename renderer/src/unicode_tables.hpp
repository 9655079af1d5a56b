// Unicode and HTML data that the parser looks up: named character references, case folding for
// link labels and the punctuation ranges of the emphasis rules. The tables are generated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pendra::renderer::tables {

struct Entity {
    const char* name; // without the leading '&' and the trailing ';'
    const char* utf8;
};

struct CaseFold {
    std::uint32_t code_point;
    const char* utf8;
};

struct Range {
    std::uint32_t low;
    std::uint32_t high;
};

// Each table is sorted by its first field, for binary search.
extern const Entity entities[];
extern const std::size_t entity_count;
extern const CaseFold case_folds[];
extern const std::size_t case_fold_count;
extern const Range punctuation[];
extern const std::size_t punctuation_count;

} // namespace pendra::renderer::tables
