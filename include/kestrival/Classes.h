#pragma once
// The classes of the module Morvanel.ax, as a host creates them through COM: the section
// filter and its twelve property pages, and the graph event the filter raises.

#include "platform/base/Guid.h"
#include "platform/base/Types.h"

// The section filter, "Kestrival PSIP/SI Filter".
inline constexpr CLSID CLSID_SectionFilter = MakeGuid("{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}");

// The property pages, each named "Kestrival PSIP/SI Filter Property Page".
inline constexpr CLSID CLSID_ProgramsPage = MakeGuid("{471D8A95-1B81-4F85-9C7B-F62EA20EACE4}");
inline constexpr CLSID CLSID_CatPage = MakeGuid("{AC7435FE-D8C0-419A-871E-E860A1EA9835}");
inline constexpr CLSID CLSID_MgtPage = MakeGuid("{525D356D-E567-4D12-8674-A24E249744A9}");
inline constexpr CLSID CLSID_VctPage = MakeGuid("{79BFD36A-6381-417F-BECB-D594B98BE1D0}");
inline constexpr CLSID CLSID_AtscEitPage = MakeGuid("{7AA2A118-F9D2-4C22-A6F7-E3D728B59A80}");
inline constexpr CLSID CLSID_NitPropertyPage = MakeGuid("{9214CB0D-C49C-488C-A7BB-BD9DBACBBA7F}");
inline constexpr CLSID CLSID_BatPropertyPage = MakeGuid("{CC44AB4C-A781-4173-8EE5-C8509E76E012}");
inline constexpr CLSID CLSID_SdtPropertyPage = MakeGuid("{D636A8EF-ACF1-43C1-A5CD-EAA0C2183224}");
inline constexpr CLSID CLSID_DvbEitActualPage = MakeGuid("{9DFFB13A-75AC-499A-A037-9CEAA7F7B35D}");
inline constexpr CLSID CLSID_DvbEitActualSchedulePage = MakeGuid("{C266861C-0FEF-4DBF-8CAB-44C81D970189}");
inline constexpr CLSID CLSID_DvbEitOtherPage = MakeGuid("{3B2A44B6-F5E9-4744-9BA2-7B6789815BA6}");
inline constexpr CLSID CLSID_DvbEitOtherSchedulePage = MakeGuid("{99524744-CEFE-4FA8-B79D-0EB760B16444}");

// The twelve pages in the order the filter's ISpecifyPropertyPages::GetPages names them.
inline constexpr CLSID kPropertyPageClsids[12] = {
    CLSID_ProgramsPage,        CLSID_CatPage,          CLSID_MgtPage,
    CLSID_VctPage,             CLSID_AtscEitPage,      CLSID_NitPropertyPage,
    CLSID_BatPropertyPage,     CLSID_SdtPropertyPage,  CLSID_DvbEitActualPage,
    CLSID_DvbEitActualSchedulePage, CLSID_DvbEitOtherPage, CLSID_DvbEitOtherSchedulePage,
};

// The graph event for every new PMT section; its first parameter is the programme number.
inline constexpr LONG EC_TABLE_RECEIVED = 0xC000;
