#include "sync/section_catalogue.h"

namespace tw::sync {

namespace {

constexpr bool consistent() {
    for (const SectionLayout& layout : SectionCatalogue) {
        if (layout.textCount > kMaxTextsPerEntry) return false;
        if (layout.textCount > 0 && layout.form != BodyForm::Counted) return false;
        for (std::size_t j = 0; j < layout.textCount; ++j) {
            if (layout.textOffsets[j] >= layout.entrySize) return false;
            if (j + 1 < layout.textCount && layout.textOffsets[j + 1] <= layout.textOffsets[j]) {
                return false;
            }
        }
    }
    return true;
}

static_assert(consistent(), "every text of an entry lies inside it, in rising order");

// The rooms the save's fields have, as the game lays them out.
static_assert(SectionCatalogue[2].textRoom(0) == 30 && SectionCatalogue[2].textRoom(1) == 89);
static_assert(SectionCatalogue[5].textRoom(2) == 70 && SectionCatalogue[5].textRoom(4) == 151);
static_assert(SectionCatalogue[12].textRoom(2) == 127);
static_assert(SectionCatalogue[14].textRoom(0) == 37 && SectionCatalogue[14].textRoom(1) == 41 &&
              SectionCatalogue[14].textRoom(11) == 41 && SectionCatalogue[14].textRoom(12) == 85);
static_assert(SectionCatalogue[17].textRoom(0) == 13 && SectionCatalogue[17].textRoom(3) == 119);

}  // namespace

}  // namespace tw::sync
