// The own operations of the plain records: the conversion of the acting
// status and the text alignment's reading of its names.
#include "gameengine/meta/recordcatalogue.h"

#include <cstring>

#include "gameengine/meta/metaoperations.h"

// Two meta operations each fill a record's single int32 from what userData points to: a conversion
// request for the acting status, a string for the text alignment. The first hands anything but an
// int32 source on to the default conversion, while the second reports success even for a null or
// unknown text.
int32_t AutoActStatus::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (request && request->mpSource && request->mpSourceType == GetMetaClassDescription<int32_t>()) {
        std::memcpy(&static_cast<AutoActStatus*>(object)->m_Status, request->mpSource, sizeof(int32_t));
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

int32_t TextAlignmentType::MetaOperation_FromString(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    static constexpr struct {
        const char* name;
        int32_t value;
    } kNames[] = {{"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4},
                  {"Top", 8},      {"Middle", 16},        {"Bottom", 32},
                  {"None", 0}};
    const auto* text = static_cast<const String*>(userData);
    if (!text) return eMetaOp_Succeed;
    for (const auto& n : kNames) {
        // Comparing lengths first keeps memcmp inside both strings and makes the match exact, case
        // included: "Top" matches, "top" does not.
        if (text->size() == std::strlen(n.name) && std::memcmp(text->c_str(), n.name, text->size()) == 0) {
            // The whole value is replaced, not combined: "Centered" followed by "Top" leaves 8,
            // not 10.
            static_cast<TextAlignmentType*>(object)->mAlignmentType = n.value;
            break;
        }
    }
    return eMetaOp_Succeed;
}
