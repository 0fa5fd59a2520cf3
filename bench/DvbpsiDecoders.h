/*
 * Sorts transport packets by PID into libdvbpsi handles and counts the tables that come out. Push
 * finds the handle of a packet's PID and hands the packet over; the library calls back one of the
 * static functions when a table is ready, and that function counts and frees it. The object's own
 * address travels through the library as the callback data. Callbacks may attach further handles
 * while Push is still running, so a PID that a PAT or MGT names is decoded from the following
 * packets on. Attach before pushing: packets of a PID without a handle are skipped.
 */
#pragma once
// Debian's libdvbpsi with its decoders attached as an application attaches them: its PAT,
// PMT and CAT decoders on their PIDs, and on every other PID the table demultiplexer,
// which attaches its NIT, SDT, BAT, EIT, TDT/TOT and ATSC MGT, VCT, EIT, ETT and STT
// decoders as their tables show up. Every decoded table is counted and freed. Shared by
// the benchmarks (DvbpsiBench.cpp) and the whole-file program (DvbpsiFile.cpp).

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/cat.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/bat.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/tot.h>
#include <dvbpsi/atsc_mgt.h>
#include <dvbpsi/atsc_vct.h>
#include <dvbpsi/atsc_eit.h>
#include <dvbpsi/atsc_ett.h>
#include <dvbpsi/atsc_stt.h>
}

#include "platform/runtime/TsPackets.h"

namespace bench {

// One libdvbpsi handle per PID.
class CDvbpsiDecoders {
public:
    // Both vectors get their full size here and are not resized later, so a callback can fill a
    // slot while Push walks the packets. Push indexes with a 13-bit PID and no range check, which
    // needs kTsPidCount to cover 0x1FFF.
    CDvbpsiDecoders() : m_handles(kTsPidCount, nullptr), m_pmtHandle(kTsPidCount, false) {}
    // The detach call has to match the decoder that was attached, and has to come before the
    // handle is deleted. The PID alone tells the PAT and the CAT; m_pmtHandle tells a PMT decoder
    // from a table demultiplexer.
    ~CDvbpsiDecoders() {
        for (unsigned pid = 0; pid < kTsPidCount; ++pid) {
            dvbpsi_t* h = m_handles[pid];
            if (h == nullptr) continue;
            if (pid == 0x0000) dvbpsi_pat_detach(h);
            else if (pid == 0x0001) dvbpsi_cat_detach(h);
            else if (m_pmtHandle[pid]) dvbpsi_pmt_detach(h);
            else dvbpsi_DetachDemux(h);
            dvbpsi_delete(h);
        }
    }
    // A copy would delete the same handles again, and the callbacks would still point at the first
    // object.
    CDvbpsiDecoders(const CDvbpsiDecoders&) = delete;
    CDvbpsiDecoders& operator=(const CDvbpsiDecoders&) = delete;

    // PAT on 0, CAT on 1, and the table demultiplexer on the others. With followPat, each
    // programme of a decoded PAT gets a PMT decoder on its PID; with followMgt, each table
    // PID of a decoded MGT gets a table demultiplexer.
    void AttachChain(const std::vector<uint16_t>& demuxPids, bool followPat, bool followMgt = false) {
        m_followPat = followPat;
        m_followMgt = followMgt;
        // Call this once per object: slots 0 and 1 are filled without looking at what they hold.
        m_handles[0] = New();
        dvbpsi_pat_attach(m_handles[0], &OnPat, this);
        m_handles[1] = New();
        dvbpsi_cat_attach(m_handles[1], &OnCat, this);
        for (uint16_t pid : demuxPids) AttachDemux(pid);
    }
    void AttachPmt(uint16_t pid, uint16_t program) {
        // The first decoder on a PID stays. A later PAT that names the PID again changes nothing,
        // and of two programmes that share a PMT PID only the first is decoded. PIDs 0 and 1
        // belong to the PAT and the CAT.
        if (pid < 2 || pid >= kTsPidCount || m_handles[pid] != nullptr) return;
        m_handles[pid] = New();
        m_pmtHandle[pid] = true;
        dvbpsi_pmt_attach(m_handles[pid], program, &OnPmt, this);
    }
    void AttachDemux(uint16_t pid) {
        // An MGT may name one PID for several tables, or one that is already attached; the handle
        // in place is kept.
        if (pid < 2 || pid >= kTsPidCount || m_handles[pid] != nullptr) return;
        m_handles[pid] = New();
        dvbpsi_AttachDemux(m_handles[pid], &OnNewSubtable, this);
    }

    void Push(const uint8_t* packets, size_t size) {
        // Expects packets to start at byte 0 and ignores a tail shorter than a packet, so callers
        // that read in blocks carry the tail over themselves.
        for (size_t pos = 0; pos + kTsPacketSize <= size; pos += kTsPacketSize) {
            uint8_t* packet = const_cast<uint8_t*>(packets + pos);
            // The low five bits of byte 1 are the high bits of the PID: bytes 0x5F 0xFB give
            // 0x1FFB.
            const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
            if (dvbpsi_t* h = m_handles[pid]) dvbpsi_packet_push(h, packet);
        }
    }

    // Runs on for the object's lifetime; a caller that wants the tables of one stretch takes the
    // difference, as BM_DvbpsiRepeat does.
    uint64_t tables = 0;

private:
    static void Quiet(dvbpsi_t*, const dvbpsi_msg_level_t, const char*) {}
    static dvbpsi_t* New() { return dvbpsi_new(&Quiet, DVBPSI_MSG_NONE); }
    static CDvbpsiDecoders* Self(void* data) { return static_cast<CDvbpsiDecoders*>(data); }

    static void OnPat(void* data, dvbpsi_pat_t* pat) {
        CDvbpsiDecoders* self = Self(data);
        ++self->tables;
        // Programme number 0 carries the network PID, not a PMT, so it gets no PMT decoder. The
        // list belongs to the table, hence the walk before the delete.
        if (self->m_followPat)
            for (dvbpsi_pat_program_t* p = pat->p_first_program; p != nullptr; p = p->p_next)
                if (p->i_number != 0) self->AttachPmt(p->i_pid, p->i_number);
        dvbpsi_pat_delete(pat);
    }
    static void OnCat(void* data, dvbpsi_cat_t* cat) {
        ++Self(data)->tables;
        dvbpsi_cat_delete(cat);
    }
    static void OnPmt(void* data, dvbpsi_pmt_t* pmt) {
        ++Self(data)->tables;
        dvbpsi_pmt_delete(pmt);
    }
    static void OnMgt(void* data, dvbpsi_atsc_mgt_t* t) {
        CDvbpsiDecoders* self = Self(data);
        ++self->tables;
        if (self->m_followMgt)
            for (dvbpsi_atsc_mgt_table_t* e = t->p_first_table; e != nullptr; e = e->p_next)
                self->AttachDemux(e->i_table_type_pid);
        dvbpsi_atsc_DeleteMGT(t);
    }
    static void OnNit(void* data, dvbpsi_nit_t* t) { ++Self(data)->tables; dvbpsi_nit_delete(t); }
    static void OnSdt(void* data, dvbpsi_sdt_t* t) { ++Self(data)->tables; dvbpsi_sdt_delete(t); }
    static void OnBat(void* data, dvbpsi_bat_t* t) { ++Self(data)->tables; dvbpsi_bat_delete(t); }
    static void OnEit(void* data, dvbpsi_eit_t* t) { ++Self(data)->tables; dvbpsi_eit_delete(t); }
    static void OnTot(void* data, dvbpsi_tot_t* t) { ++Self(data)->tables; dvbpsi_tot_delete(t); }
    static void OnVct(void* data, dvbpsi_atsc_vct_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteVCT(t); }
    static void OnAtscEit(void* data, dvbpsi_atsc_eit_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteEIT(t); }
    static void OnEtt(void* data, dvbpsi_atsc_ett_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteETT(t); }
    static void OnStt(void* data, dvbpsi_atsc_stt_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteSTT(t); }

    // The demultiplexer calls this for a table_id and extension it has no decoder for yet. The
    // data is the pointer given in AttachDemux, passed on so that the table callbacks find the
    // same object. A table_id outside the chain, such as 0x72, gets no decoder and is not counted.
    static void OnNewSubtable(dvbpsi_t* h, uint8_t tableId, uint16_t extension, void* data) {
        if (tableId == 0x40 || tableId == 0x41) dvbpsi_nit_attach(h, tableId, extension, &OnNit, data);
        else if (tableId == 0x42 || tableId == 0x46) dvbpsi_sdt_attach(h, tableId, extension, &OnSdt, data);
        else if (tableId == 0x4A) dvbpsi_bat_attach(h, tableId, extension, &OnBat, data);
        else if (tableId >= 0x4E && tableId <= 0x6F) dvbpsi_eit_attach(h, tableId, extension, &OnEit, data);
        else if (tableId == 0x70 || tableId == 0x73) dvbpsi_tot_attach(h, tableId, extension, &OnTot, data);
        else if (tableId == 0xC7) dvbpsi_atsc_AttachMGT(h, tableId, extension, &OnMgt, data);
        else if (tableId == 0xC8 || tableId == 0xC9) dvbpsi_atsc_AttachVCT(h, tableId, extension, &OnVct, data);
        else if (tableId == 0xCB) dvbpsi_atsc_AttachEIT(h, tableId, extension, &OnAtscEit, data);
        else if (tableId == 0xCC) dvbpsi_atsc_AttachETT(h, tableId, extension, &OnEtt, data);
        else if (tableId == 0xCD) dvbpsi_atsc_AttachSTT(h, tableId, extension, &OnStt, data);
    }

    // Indexed by PID and owned by this object; null means that the PID is not decoded.
    std::vector<dvbpsi_t*> m_handles;
    std::vector<bool> m_pmtHandle;
    bool m_followPat = false;
    bool m_followMgt = false;
};

}  // namespace bench
