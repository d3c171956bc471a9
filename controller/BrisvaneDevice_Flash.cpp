// The device object's side of its firmware engine: the engine is created
// with the device over its debug and touch channels, and asks the device's
// family strategy which flash protocol to speak.
#include "controller/BrisvaneDevice.h"
#include "controller/flash/Flash.h"

void BrisvaneDevice::InstallFlash() {
    m_Flash = std::unique_ptr<flash::Flash, void (*)(flash::Flash*)>(
        new flash::Flash(m_HidCustom, m_HidTouch, [this]() -> const family::FamilyStrategy& { return get_Family(); }),
        [](flash::Flash* f) { delete f; });
}

flash::Flash& BrisvaneDevice::get_Flash() { return *m_Flash; }

int32_t BrisvaneDevice::PFlashOperation(flash::SetupConfigOpCode op) { return m_Flash->PFlashOperation(op); }
