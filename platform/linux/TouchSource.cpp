/*
 * Reads touch-screen input reports in the background and posts them to subscribers. The first
 * Subscribe starts a supervisor thread, which about once a second enumerates the bus and gives
 * each touch collection it can open a reader thread of its own. A reader posts through m_subs and
 * sets gone when a read fails, after which the supervisor joins it. Removing the last subscriber,
 * or destruction, stops the supervisor and its readers.
 */
#include "platform/linux/LinuxHid.h"

#include <chrono>

namespace plat::linuxhid {

// One touch-screen collection being read.
struct HidrawTouchSource::Reader {
    std::shared_ptr<hid::Handle> handle;
    hid::InterfaceInfo info;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> gone{false};
};

HidrawTouchSource::HidrawTouchSource(std::shared_ptr<LinuxHidBus> bus) : m_bus(std::move(bus)) {}

HidrawTouchSource::~HidrawTouchSource() { Stop(); }

int HidrawTouchSource::Subscribe(std::function<void(const hid::TouchReport&)> cb) {
    (void)dispatcher();  // owned by the subscribing (UI) thread
    int id = m_subs.Add(std::move(cb));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_supervisor.joinable()) {
        m_stop = false;
        m_supervisor = std::thread([this] { Supervise(); });
    }
    return id;
}

void HidrawTouchSource::Unsubscribe(int id) {
    if (m_subs.Remove(id) && m_subs.Count() == 0) Stop();
}

int HidrawTouchSource::Subscriptions() const { return m_subs.Count(); }

void HidrawTouchSource::Stop() {
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        // Moved out under the lock but joined after it: Supervise takes m_mutex for its wait, so
        // joining with the lock held would deadlock. A second Stop finds nothing joinable.
        t = std::move(m_supervisor);
    }
    m_wake.notify_all();
    if (t.joinable()) t.join();
}

void HidrawTouchSource::Supervise() {
    std::map<std::string, std::unique_ptr<Reader>> readers;  // device path -> reader
    for (;;) {
        // Readers whose device went away end; new touch collections start one.
        for (auto it = readers.begin(); it != readers.end();) {
            if (it->second->gone) {
                // Joined before the erase frees the Reader its thread uses. If the path is still
                // listed below, it is opened again in this same pass.
                it->second->thread.join();
                it = readers.erase(it);
            } else {
                ++it;
            }
        }
        for (const hid::InterfaceInfo& info : m_bus->Enumerate()) {
            if (info.usagePage != 0x0D || info.usage != 0x04 || readers.count(info.devicePath)) continue;
            hid::OpenResult r;
            std::shared_ptr<hid::Handle> h = m_bus->Open(info.devicePath, hid::Access::Read, &r);
            if (!h) continue;
            auto reader = std::make_unique<Reader>();
            reader->handle = std::move(h);
            reader->info = info;
            // The map takes over the unique_ptr, but the Reader itself does not move, so this
            // pointer holds until the erase.
            Reader* rd = reader.get();
            reader->thread = std::thread([this, rd] {
                std::vector<uint8_t> buf(std::max<size_t>(rd->info.inputReportLength, 1));
                while (!rd->stop) {
                    size_t got = 0;
                    // The 200 ms timeout bounds how long a quiet device can keep the thread from
                    // seeing stop.
                    hid::IoResult res = rd->handle->ReadInput(buf.data(), buf.size(), &got, 200);
                    if (rd->stop) break;
                    if (res == hid::IoResult::Error) break;
                    if (res == hid::IoResult::Ok && got > 0) {
                        m_subs.PostAll({rd->info.vendorId, rd->info.productId, rd->info.devicePath,
                                        std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<long>(got))});
                    }
                }
                rd->gone = true;
            });
            readers[info.devicePath] = std::move(reader);
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        // A real-time poll of the hardware, not a protocol wait.
        m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; });
        if (m_stop) break;
    }
    // Signal every reader before joining the first, so that their waits overlap instead of adding
    // up.
    for (auto& [path, rd] : readers) {
        rd->stop = true;
        rd->handle->CancelIo();
    }
    for (auto& [path, rd] : readers) rd->thread.join();
}

}  // namespace plat::linuxhid
