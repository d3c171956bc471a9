// The firmware engine's life and its family dispatch.
#include "controller/flash/Flash.h"

#include "controller/usbHidCommunication.h"

namespace flash {

Flash::Flash() : flashBuffer(kFlashBufferBytes, 0) {}

Flash::~Flash() = default;

std::string Flash::get_ControllerType() const {
    std::lock_guard<std::mutex> lock(m_typeMutex);
    return m_ControllerType;
}

void Flash::set_ControllerType(const std::string& v) {
    std::lock_guard<std::mutex> lock(m_typeMutex);
    m_ControllerType = v;
}

}  // namespace flash

// Interim: the operations are being built; until then every one reports a
// failure.
namespace flash {
int32_t Flash::PFlashOperation(SetupConfigOpCode, usbHidCommunication&, usbHidCommunication&, const std::string&) {
    return kNoSuchOperation;
}
int32_t Flash::UnlockFlash(usbHidCommunication&) { return kSendFailed; }
int32_t Flash::LockFlash(usbHidCommunication&) { return kSendFailed; }
}  // namespace flash
