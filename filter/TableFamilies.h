#pragma once
// The table families that the store keeps, one list each. What a reader may know of a
// family is its list number, its name and the table_ids it stands for; how the store
// takes a family's sections in is the rest of its row (filter/TableFamilies.cpp).

#include <cstdint>

// The list ids, their names and table_id ranges are those of the in-process inspection
// interface (kTableFamilies).
#include "include/kestrival/StoreInspection.h"
