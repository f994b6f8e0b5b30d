// The assembly step of the quick-access search: the value kinds it filters
// on, as SQL text literals in the order given.
//
// Pure functions: no database, no logging, no failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

// Each text as an SQL text literal (between apostrophes, an inner apostrophe
// doubled), the optional last one last. Only fixed value kinds reach this
// today; the doubling keeps any other text from ending the literal early.
std::vector<std::string> quote_value_kinds(const std::vector<std::string>& kinds,
                                           const std::optional<std::string>& last);

}  // namespace ombrel
