#pragma once
// What the service-information forwarder takes: the table store passes its new SDT, EIT
// and TDT sections on through this interface. The store creates the forwarder on first
// use through its host and destroys it when every table is cleared. The forwarder only
// reads the sections; the store keeps them.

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
