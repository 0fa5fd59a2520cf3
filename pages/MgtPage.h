#pragma once
// The MGT page: the tables that the ATSC master guide table announces, one row per
// table entry with its type, PID, version and size.

#include <cstdint>
#include <string>

#include "include/kestrival/Classes.h"
#include "pages/PageFramework.h"

// "[0x%.4X]  " and the name of a table_type's range.
std::string GetTableTypeName(uint16_t tableType);

class CMgtPage : public CTablePage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CMgtPage(LPUNKNOWN pUnk);
    ~CMgtPage() override;

protected:
    void InitDialog() override;
    int VersionTable() const override { return 0xC7; }

private:
    void ShowHeader() const;
    void FillList() const;
};
