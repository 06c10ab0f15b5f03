// Natural order as a total order: the input is cut at NUL bytes into three texts a, b and c;
// cmp(a,b) == -cmp(b,a), equal only for identical texts, and transitive on the three. And the
// sort's second way to compare: where two texts have natural-order keys, comparing the keys (then
// the raw bytes) answers what natural_cmp answers.
#include "core/sort/natural_order.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using korvel::append_natural_key;
using korvel::natural_cmp;

namespace {

int sign(std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<char const*>(data), size);
    std::string_view texts[3];
    for (auto& text : texts) {
        auto end = rest.find('\0');
        text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    std::string keys[3];
    bool keyed[3];
    for (int i = 0; i < 3; ++i)
        keyed[i] = append_natural_key(keys[i], texts[i]);
    int cmp[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            cmp[i][j] = sign(natural_cmp(texts[i], texts[j]));
            if ((cmp[i][j] == 0) != (texts[i] == texts[j]))
                __builtin_trap();
            if (keyed[i] && keyed[j]) {
                auto by_key = keys[i].compare(keys[j]);
                if (by_key == 0)
                    by_key = texts[i].compare(texts[j]);
                if ((by_key < 0 ? -1 : by_key > 0 ? 1 : 0) != cmp[i][j])
                    __builtin_trap();
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (cmp[i][j] != -cmp[j][i])
                __builtin_trap();
            for (int k = 0; k < 3; ++k) {
                if (cmp[i][j] <= 0 && cmp[j][k] <= 0 && cmp[i][k] > 0)
                    __builtin_trap();
            }
        }
    }
    return 0;
}
