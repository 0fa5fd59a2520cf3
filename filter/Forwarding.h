#pragma once
// Where the store passes new SDT, EIT and TDT sections on: the service-information
// forwarder, which the store creates on first use through its host and destroys when
// every table is cleared. It only reads the sections; the store keeps them.

class CSdtSection;
class CEitSection;
class CTdtSection;

class ISectionForwarder {
public:
    virtual ~ISectionForwarder() = default;
    virtual void ForwardSdt(const CSdtSection& sdt) = 0;
    virtual void ForwardEit(const CEitSection& eit) = 0;
    virtual void ForwardTdt(const CTdtSection& tdt) = 0;
};
