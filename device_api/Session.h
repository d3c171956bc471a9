#pragma once
// The one device session of the device-access library: a device object with
// its channels and parameter tables, the parameter window's loader for the
// templates, a plain test item for the model gate and the mode commands, and
// the point tables of the panel-shift fit. Init creates it, ReleaseDevice
// disposes of it; the entries of Entries.cpp work on it.
//
// Threads: the library's entries are called from one thread at a time (the
// touch utility's UI thread).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/BrisvaneDevice.h"
#include "controller/Touches.h"
#include "test_program/measure/PanelShiftMath.h"

class DeviceParameters;
class TestItem;

namespace devapi {

// The panel-shift fit as the library's entries feed it: the targets, a ring
// of received samples for the target being averaged, the averages, and the
// last result in the controller's fixed point.
struct PanelShiftSequence {
    static constexpr size_t kRingSize = 150;
    static constexpr int kMaxPoints = 16;

    std::vector<measure::LogicalPoint> targets;
    std::vector<measure::LogicalPoint> averages;
    std::vector<measure::LogicalPoint> ring = std::vector<measure::LogicalPoint>(kRingSize);
    size_t received = 0;

    struct Result {
        int16_t A00 = 0x4000, A01 = 0, A10 = 0, A11 = 0x4000, B0 = 0, B1 = 0;
        float Angle = 0;
    };
    std::optional<Result> result;

    // A new sequence of n points; false (nothing changed) outside 1..kMaxPoints.
    bool Init(int n);
    bool SetTarget(int index, int32_t x, int32_t y);
    // Sample index of the ring; the ring counts as filled up to it.
    bool SetReceived(int index, int32_t x, int32_t y);
    // The mean of the ring's samples becomes point index's average; the
    // ring starts empty again.
    bool Compute(int index);
    // 0: no fit; 1: a fit whose coefficients the fixed point holds; 2: a fit
    // with a coefficient outside it (limited to the nearest value).
    int32_t Calibrate(int n, int width, int height);
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    BrisvaneDevice& device() { return *m_device; }
    // The gate and the mode commands of the test items, on the device.
    TestItem& item() { return *m_item; }

    // The channel of an index: 0 touch, 1 debug, 2 random access (null
    // before openRandomAccessParameters).
    usbHidCommunication* Channel(int32_t index);

    // A protected template (templateKey) or document (by its extension)
    // decrypted and loaded into the device model as the connection loads
    // it, the random-access channel opened, then the configuration image
    // read; the device counts as boot-ready when that read succeeded.
    // Throws on a file that cannot be read, decrypted or loaded.
    bool LoadConfiguration(const std::string& path, bool templateKey);
    void DestroyConfiguration();

    // Parameters by name: the table's, and on firmware that keeps them as
    // headed records the calibration and panel size by their record ids.
    // Nothing when the name is unknown.
    std::optional<int32_t> GetParameter(const std::string& name);
    // False when the name is unknown; a value outside the row's limits
    // throws ParametersError.
    bool SetParameter(const std::string& name, int32_t value);

    // A text handed out by an entry: valid until the next text entry call.
    const char* Text(std::string text);

    std::string uniqueId;
    TouchesContainer touches{10};
    PanelShiftSequence sequence;

private:
    std::optional<uint16_t> HeadedUid(const std::string& name) const;

    std::unique_ptr<BrisvaneDevice> m_device;
    std::unique_ptr<DeviceParameters> m_parameters;
    std::unique_ptr<TestItem> m_item;
    std::string m_text;
};

// The session of the process (null before Init and after ReleaseDevice).
Session* CurrentSession();
void OpenSession();
void CloseSession();

// The text of the last exception an entry caught.
const std::string& LastError();
void SetLastError(const std::string& text);

}  // namespace devapi
