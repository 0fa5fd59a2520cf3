#pragma once
// The table families that the store keeps, one list each. What a reader may know of a
// family is its list number, its name and the table_ids it stands for; how the store
// takes a family's sections in is the rest of its row (filter/TableFamilies.cpp).

#include <cstdint>

// The section lists of the store, in the store's order.
enum ETableList : int {
    kPatList,
    kPmtList,
    kCatList,
    kMgtList,
    kSttList,
    kRrtList,
    kTvctList,
    kCvctList,
    kAtscEitList,
    kEttList,
    kNitList,
    kNitOtherList,
    kBatList,
    kSdtList,
    kSdtOtherList,
    kEitPfList,
    kEitPfOtherList,
    kEitScheduleList,
    kEitScheduleOtherList,
    kTdtList,
    kTotList,
    kSitList,
    kEcmList,
    kEmmList,
    kTableListCount
};

struct STableFamily {
    ETableList list;
    const char* name;  // "PAT", "SDT other", "EIT schedule actual", ...
    uint8_t firstTableId;
    uint8_t lastTableId;
};

// The family of a list below kTableListCount.
const STableFamily& TableFamily(ETableList list);
