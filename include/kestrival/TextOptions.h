#pragma once
// How the filter reads DVB texts that name no character table (the default table).
//
// By default each such text is read as ISO/IEC 6937 or as ISO/IEC 8859-1, as the text itself
// shows (README.md, "Texts"). A host that knows better names one table for every such text:
// "iso6937", "iso8859-1" to "iso8859-15" (not "iso8859-12"), or "utf-8"; an empty name (or
// null) returns to the evidence of each text. The setting applies to the sections that the
// filter decodes from then on: set it before the graph runs.

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

inline constexpr IID IID_IDefaultCharacterTable = MakeGuid("{E6099836-859C-4DEB-9977-544804A34888}");

// The longest name, its terminating zero included.
inline constexpr DWORD kDefaultCharacterTableNameSize = 16;

struct IDefaultCharacterTable : public IUnknown {
    // E_INVALIDARG for a name that is none of the above (the setting stays as it was).
    STDMETHOD(SetDefaultCharacterTable)(LPCWSTR pName) = 0;
    // The name in force, zero-terminated ("" for the evidence of each text), in a buffer of
    // cchName characters: E_POINTER for none, E_INVALIDARG when it is too short.
    STDMETHOD(GetDefaultCharacterTable)(LPWSTR pName, DWORD cchName) = 0;

protected:
    ~IDefaultCharacterTable() = default;
};
