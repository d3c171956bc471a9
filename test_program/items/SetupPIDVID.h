#pragma once
// The PID/VID item: gives the controller new USB ids and stores them in its
// parameter flash (sub-type 0, "Program PID/VID") or checks the stored ids
// (any other sub-type, "Compare PID/VID"). The ids are the random-access
// parameters "ProductID" and "VendorID"; LowLimit holds the new product id
// and HighLimit the new vendor id (low 16 bits each). After an update,
// m_StrValue holding a whole decimal number above 0 makes the item restart
// the controller and wait for it through the reboot handshake; the main
// window finds it again only when it searches for the new ids.
//
// The ids are written and read back in the text form of their parameter's
// kind (1 hexadecimal "0x" + four digits, 2 decimal); a parameter of any
// other kind is refused before anything is written, and a value text that
// is no 16-bit number of its kind counts as not found.
//
// The device work is the shared job steps (test_program/JobSteps.h); the
// class holds their sequence, its id lines and texts.
#include <cstdint>
#include <string>

#include "test_program/TestItem.h"

class RandomAccessParameter;

class SetupPIDVID : public TestItem {
public:
    explicit SetupPIDVID(const tp::ItemInit& init);
    SetupPIDVID(const SetupPIDVID& source);

    void SetupDesc(uint32_t SubType);
    void Execute() override;

    // 100 on success, 999 on failure (code and message set).
    int32_t UpdatePidVid();
    int32_t ComparePidVid();

private:
    struct Ids {
        RandomAccessParameter* pid = nullptr;
        RandomAccessParameter* vid = nullptr;
        bool found() const { return pid && vid; }
    };
    // Reads the random-access parameters one by one (10 ms after each)
    // until both ids are known; a failed read gives the warning and code.
    Ids FindIds(const char* readWarning, const ItemCode& readCode);
    // The stored ids against the limits: the log and console lines, then
    // the mismatch or missing-id failure.
    void CompareIds(const Ids& ids, const ItemCode& none, const ItemCode& mismatch);
    // "Writing Configuration ...", then the configuration image read into
    // the table and stored back; a failure gives the warning and code.
    bool ReadImage(const ItemCode& failure);
    // m_StrValue is a whole decimal number above 0.
    bool RestartAsked() const;
};
