// The device object's side of its firmware engine: the engine is created
// with the device, receives the family letter at identification and runs
// the P-Flash operation on the device's debug and touch channels.
#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"

void BrisvaneDevice::InstallFlash() {
    m_Flash =
        std::unique_ptr<flash::Flash, void (*)(flash::Flash*)>(new flash::Flash(), [](flash::Flash* f) { delete f; });
}

flash::Flash& BrisvaneDevice::get_Flash() { return *m_Flash; }

void BrisvaneDevice::HandFlashControllerType() { m_Flash->set_ControllerType(get_ControllerType()); }

int32_t BrisvaneDevice::PFlashOperation(flash::SetupConfigOpCode op) {
    return m_Flash->PFlashOperation(op, m_HidCustom, m_HidTouch, get_ControllerType());
}
