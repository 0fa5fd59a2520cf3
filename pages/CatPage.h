#pragma once
// The CAT page: the conditional access table's version and the CA system of its CA
// descriptor, with the EMM PID and the descriptor's private bytes. No list view; the
// values are read with the tables and shown when the dialog is created.

#include <cstdint>
#include <vector>

#include "include/kestrival/Classes.h"
#include "pages/PageFramework.h"

class CCatPage : public CTablePage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CCatPage(LPUNKNOWN pUnk);
    ~CCatPage() override;

    HRESULT ReadTables() override;

    // The private data text: each byte as two upper-case hex digits and a blank.
    static std::string FormatPrivateData(const std::vector<uint8_t>& bytes);

protected:
    void InitDialog() override;

private:
    void ShowHeader() const;

    WORD m_caSystemId = 0;
    WORD m_caPid = 0xFFFF;
    std::vector<uint8_t> m_privateData;
};
