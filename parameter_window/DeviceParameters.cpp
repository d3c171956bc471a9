/*
 * Carries a configuration document from a stream into the device object and the window model, and
 * resets or re-filters both. LoadXML snapshots device and window through LoadInputOf, has the
 * parser work on that snapshot, and hands the result to Apply, the one step of a load that writes
 * to the device. The window model, the pending table and the password state travel together in
 * m_State, which goes into a load and is replaced by its result. After a change the model event
 * tells the view to rebuild, so it must be raised once the state is complete.
 */
#include "parameter_window/DeviceParameters.h"

#include <iterator>

#include "controller/BrisvaneDevice.h"
#include "platform/Prompts.h"

// ---- Errors ----------------------------------------------------------------------

LoadXmlError::LoadXmlError(const std::string& innerMessage, std::exception_ptr inner)
    : std::runtime_error(kLoadXmlFailedText + innerMessage), m_innerMessage(innerMessage), m_inner(std::move(inner)) {}

// ---- Construction ----------------------------------------------------------------

DeviceParameters::DeviceParameters(BrisvaneDevice& device) : m_BrisvaneDevice(device) {
    m_State.window.title = kParameterWindowTitle;
    // The hook keeps this object's address; as the object cannot be copied, the hook cannot end up
    // serving a second one.
    m_State.window.SetSortHook([this] { dataGridView_RefreshAlternateRows(); });
    m_State.window.FreshSlots();
    m_BrisvaneDevice.clearParameters();
    m_State.pending = m_BrisvaneDevice.m_Parameters;
}

DeviceParameters::~DeviceParameters() = default;

// Clears just the pending table; the device's own tables stay as they are.
void DeviceParameters::Dispose(bool disposing) {
    if (disposing) m_State.pending.clear();
}

void DeviceParameters::Dispose() { Dispose(true); }

// ---- Loader ----------------------------------------------------------------------

void DeviceParameters::LoadXML(std::istream* p_XMLStream) { LoadXML(p_XMLStream, ""); }

void DeviceParameters::LoadXML(std::istream* p_XMLStream, const std::string& p_AuthenticationHash) {
    if (!p_XMLStream) return;
    const loader::LoadInput in = LoadInputOf(*p_XMLStream, p_AuthenticationHash);

    // Parse; a question stops the parse, is asked after the messages before
    // it, and the parse runs again with its answer.
    std::vector<bool> answers;
    // Counts the messages already shown. Each parse starts from the beginning and collects the
    // same messages again: if the first stops at a question with questionAt 2, messages 0 and 1
    // are shown, and after the second parse showing goes on at index 2.
    size_t shown = 0;
    loader::LoadResult r = loader::ParseDocument(in, answers);
    while (r.question) {
        for (; shown < r.questionAt; ++shown) plat::prompts().MessageBox(r.messages[shown]);
        answers.push_back(plat::prompts().MessageBox(*r.question) == plat::Answer::Ok);
        r = loader::ParseDocument(in, answers);
    }

    // What was built up to a failure stays shown.
    Apply(r);
    for (; shown < r.messages.size(); ++shown) plat::prompts().MessageBox(r.messages[shown]);
    // Raised before the throw, so the view also shows what a failed load has built.
    m_EventModelChanged.Raise(this);
    if (r.error) {
        std::string message;
        try {
            std::rethrow_exception(r.error);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown error";
        }
        throw LoadXmlError(message, r.error);
    }
}

loader::LoadInput DeviceParameters::LoadInputOf(std::istream& stream, const std::string& expectedHash) {
    const BrisvaneDevice& dev = m_BrisvaneDevice;
    loader::LoadInput in;
    // A stream that has already failed gives no bytes. The parser then reports the file as not
    // found and falls back to the default table.
    in.readable = !stream.fail();
    if (in.readable) {
        stream.seekg(0, std::ios::beg);
        in.bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        in.readable = !stream.bad();
    }
    in.expectedHash = expectedHash;

    loader::DeviceSnapshot& d = in.device;
    d.touchAttached = dev.m_HidTouch.isDeviceAttached();
    // One copy of the identity: never a firmware id with another one's
    // protocol version or family.
    const DeviceIdentity id = dev.get_Identity();
    d.firmwareId = id.firmwareId;
    d.protocol = id.ProtocolVersion;
    d.controllerType = id.ControllerType();
    d.table = dev.m_Parameters;
    d.headed = dev.m_HeadedParameters;
    d.randoms = dev.get_RandomAccessParameters();

    in.window = m_State;
    return in;
}

// Moves the table, the list and the window out of the result, so the caller may use only its
// messages and error afterwards. The identity changes only when the parse made one, which it does
// for a document loaded without a controller.
void DeviceParameters::Apply(loader::LoadResult& r) {
    BrisvaneDevice& dev = m_BrisvaneDevice;
    // The offline identity and the firmware description in one step.
    dev.UpdateIdentity([&r](DeviceIdentity& id) {
        if (const std::optional<loader::OfflineIdentity>& offline = r.identity) {
            id.SetControllerType(offline->controllerType);
            id.FWVersion = offline->fwVersion;
            id.SVNRevision = 0;
            id.firmwareId = offline->firmwareId;
            id.ProtocolVersion = offline->protocol;
        }
        if (r.moreInfo) id.FW_MoreInfo = *r.moreInfo;
    });
    dev.m_Parameters = std::move(r.table);
    // The list is written back only when the parse built or changed it.
    if (r.randomsReplaced) dev.set_RandomAccessParameters(std::move(r.randoms));
    for (const auto& u : r.headedUpdates)
        if (HeadedParameter* known = dev.m_HeadedParameters.Find(u.uid)) known->set_Value(u.value);
    for (const auto& [uid, added] : r.headedAdded) dev.m_HeadedParameters.Add(uid, *added);

    m_State = std::move(r.window);
    // The events come after m_State is replaced, so a handler that asks for the password state
    // gets the new one.
    if (r.passwordValidRaised) m_EventPasswordValid.Raise(this);
    if (r.rootValidRaised) m_EventRootValid.Raise(this);
}

// The digests in m_State are kept: hashFromUser and rootHash can unlock the next document through
// TakeDocumentHash. The flags they led to are reset.
void DeviceParameters::destroyConfig() {
    m_State.window.FreshSlots();
    m_State.window.RemoveAllTabs();
    m_State.countTabsParams = 0;
    m_CountTabsRandom = 0;
    m_BrisvaneDevice.clearParameters();
    m_State.pending.clear();
    m_BrisvaneDevice.m_HeadedParameters.Clear();
    m_State.passwordValid = false;
    m_State.rootMode = false;
    m_State.window.Control("checkBox_PFlash").checked = false;
    m_State.window.title = kParameterWindowTitle;
    m_EventModelChanged.Raise(this);
}

// ---- Row visibility and colours ------------------------------------------------

void DeviceParameters::ShowAllParameters(bool internalLevel, bool advancedLevel) {
    const BrisvaneDevice& dev = m_BrisvaneDevice;
    const bool protocol2 = dev.m_HidTouch.isDeviceAttached() && dev.get_ProtocolVersion() == 2;
    // A UID that the device's list does not hold counts as not available, and its row is hidden.
    const auto available = [&dev](uint16_t uid) {
        const HeadedParameter* hp = dev.m_HeadedParameters.Find(uid);
        return hp && hp->Available;
    };
    loader::ShowRows(m_State.window, m_State.rndAddList, protocol2, available, internalLevel, advancedLevel);
    m_EventModelChanged.Raise(this);
}

void DeviceParameters::ShowAllParameters(bool internalLevel) { ShowAllParameters(internalLevel, true); }

void DeviceParameters::ShowAllParameters() { ShowAllParameters(m_State.rootMode, m_State.passwordValid); }

void DeviceParameters::HideParameters() { ShowAllParameters(false, false); }

void DeviceParameters::dataGridView_RefreshAlternateRows() {
    for (size_t slot = 0; slot < pgrid::kGridSlots; ++slot)
        if (pgrid::ParameterGrid* g = m_State.window.Grid(slot)) g->RecolourRows();
}
