/*
 * Finds the known option that takes the fewest letter edits to reach from a mistyped one.
 * closest_option compares the names without their dashes and keeps the first of equally near ones.
 */
#include "option_suggestion.h"

#include <algorithm>

namespace {

// Letters added, dropped, changed or swapped with their neighbour to turn a
// into b (optimal string alignment distance).
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap of neighbours costs one edit instead of two changes: "mdoel-dir" is 1 away
            // from "model-dir".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string closest_option(const std::string& typed, const std::vector<std::string>& known) {
    if (typed.size() < 3 || typed.compare(0, 2, "--") != 0) return "";
    const std::string name = typed.substr(0, typed.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) return "";
    std::string best;
    size_t best_distance = 3;
    for (const std::string& option : known) {
        const size_t distance = edit_distance(name.substr(2), option.substr(2));
        // Starting from 3 admits at most two edits, and the second test asks for three letters per
        // edit: a three-letter name such as fps allows one edit, two need six letters.
        if (distance < best_distance && distance * 3 <= option.size() - 2) {
            best = option;
            best_distance = distance;
        }
    }
    return best;
}
