#pragma once
// The parameter window object, headless: the loader that turns a parameter
// configuration document into the device's parameter table, its
// random-access list and (protocol 2) its UID-keyed list, while building
// the grid model (tabs, 10 grid slots, rows) that the window's view shows.
// The main window creates one object bound to the device object, loads the
// controller's template at every connection (LoadXML) and forgets it at
// disconnection (destroyConfig); batch runs use it without any widget.
//
// A load parses first (loader::ParseDocument, which touches nothing), then
// writes its result into the device object and the window model in one
// step, then shows its messages through plat::prompts(); a failed load
// throws only after that. The OK/Cancel questions are asked between
// parses, each parse taking the answers so far.
// Runs on the window thread only; no lock.
#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/SenderEvent.h"
#include "parameters/Parameters.h"
#include "parameter_window/DocumentLoad.h"
#include "parameter_window/ParameterGrid.h"

class BrisvaneDevice;

// A failed load: the wrapped message the user is shown, with the inner
// error's message and the inner error itself.
class LoadXmlError : public std::runtime_error {
public:
    LoadXmlError(const std::string& innerMessage, std::exception_ptr inner);
    const std::string& innerMessage() const { return m_innerMessage; }
    std::exception_ptr inner() const { return m_inner; }

private:
    std::string m_innerMessage;
    std::exception_ptr m_inner;
};

// The start of every failed load's message; the inner message follows.
inline constexpr const char* kLoadXmlFailedText =
    "Ooops, an error occured. Please try again.\nLoadXML() has thrown an exception.\n -> ";

class DeviceParameters {
public:
    using EventHandler = SenderEvent<DeviceParameters>::Handler;

    // Binds the device, builds the window model with 10 empty grid slots,
    // empties the device's table and random-access list and makes the
    // pending table a copy of the (now empty) device table.
    explicit DeviceParameters(BrisvaneDevice& device);
    virtual ~DeviceParameters();
    DeviceParameters(const DeviceParameters&) = delete;
    DeviceParameters& operator=(const DeviceParameters&) = delete;

    virtual void Dispose(bool disposing);
    virtual void Dispose();

    // Load a document given as a stream of its plain text. A null stream
    // does nothing; p_AuthenticationHash empty means no authentication
    // check. Throws LoadXmlError on failure.
    void LoadXML(std::istream* p_XMLStream, const std::string& p_AuthenticationHash);
    void LoadXML(std::istream* p_XMLStream);

    // Forget the loaded document.
    void destroyConfig();

    // Row visibility by protection level.
    void ShowAllParameters(bool internalLevel, bool advancedLevel);
    void ShowAllParameters(bool internalLevel);  // advanced level on
    void ShowAllParameters();                    // (root mode, password valid)
    void HideParameters();                       // (false, false)

    // Recolour the rows of every grid.
    void dataGridView_RefreshAlternateRows();

    // ---- Events ----
    int add_EventPasswordValid(EventHandler h) { return m_EventPasswordValid.Add(std::move(h)); }
    void remove_EventPasswordValid(int token) { m_EventPasswordValid.Remove(token); }
    int add_EventRootValid(EventHandler h) { return m_EventRootValid.Add(std::move(h)); }
    void remove_EventRootValid(int token) { m_EventRootValid.Remove(token); }
    // Raised after every operation that changed the window model (the view
    // rebuilds itself from the model there).
    int add_EventModelChanged(EventHandler h) { return m_EventModelChanged.Add(std::move(h)); }
    void remove_EventModelChanged(int token) { m_EventModelChanged.Remove(token); }
    // Raised by the editor: its password unlock, and its own changes of the
    // window model.
    void raise_EventPasswordValid() { m_EventPasswordValid.Raise(this); }
    void raise_EventRootValid() { m_EventRootValid.Raise(this); }
    void raise_EventModelChanged() { m_EventModelChanged.Raise(this); }

    // ---- The window model and the fields the editor shares ----
    pgrid::ParameterWindowModel& window() { return m_State.window; }
    const pgrid::ParameterWindowModel& window() const { return m_State.window; }
    BrisvaneDevice& device() { return m_BrisvaneDevice; }

    Parameters& get_ParametersTemp() { return m_State.pending; }
    const std::vector<std::string>& get_RndAddParametersList() const { return m_State.rndAddList; }
    std::vector<std::string>& get_RndAddParametersList() { return m_State.rndAddList; }
    const std::string& get_HashFromXML() const { return m_State.hashFromXml; }
    void set_HashFromXML(const std::string& v) { m_State.hashFromXml = v; }
    const std::string& get_HashFromUser() const { return m_State.hashFromUser; }
    void set_HashFromUser(const std::string& v) { m_State.hashFromUser = v; }
    const std::string& get_RootHash() const { return m_State.rootHash; }
    void set_RootHash(const std::string& v) { m_State.rootHash = v; }
    bool get_PasswordValid() const { return m_State.passwordValid; }
    void set_PasswordValid(bool v) { m_State.passwordValid = v; }
    bool get_RootMode() const { return m_State.rootMode; }
    void set_RootMode(bool v) { m_State.rootMode = v; }
    uint16_t get_CountTabsParams() const { return m_State.countTabsParams; }
    uint16_t get_CountTabsRandom() const { return m_CountTabsRandom; }
    uint32_t get_SelectedTab() const { return m_State.selectedTab; }
    void set_SelectedTab(uint32_t v) { m_State.selectedTab = v; }
    bool get_ProVersion() const { return m_ProVersion; }
    void set_ProVersion(bool v) { m_ProVersion = v; }
    bool get_ParametersUpToDate() const { return m_ParametersUpToDate; }
    void set_ParametersUpToDate(bool v) { m_ParametersUpToDate = v; }

private:
    // What the load reads of the device and of this object; the result of
    // the parse step written back in one step.
    loader::LoadInput LoadInputOf(std::istream& stream, const std::string& expectedHash);
    void Apply(loader::LoadResult& r);

    BrisvaneDevice& m_BrisvaneDevice;
    // The window model (tab control, grid slots, controls), the pending
    // table and the password state: what a load reads and gives back.
    loader::WindowState m_State;
    uint16_t m_CountTabsRandom = 0;
    bool m_ProVersion = false;
    bool m_ParametersUpToDate = true;

    SenderEvent<DeviceParameters> m_EventPasswordValid, m_EventRootValid, m_EventModelChanged;
};
