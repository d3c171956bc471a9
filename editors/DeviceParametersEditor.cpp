// The parameter editor's window handlers, grid upkeep, Copy, the password
// unlock, cell editing and the keyboard commands.
#include "editors/DeviceParametersEditor.h"

#include "controller/BrisvaneDevice.h"
#include "parameter_window/CellRules.h"
#include "parameter_window/PasswordDigest.h"
#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "platform/text/Helpers.h"
#include "platform/text/NumberText.h"

namespace peditor {

namespace {

using namespace pgrid;

constexpr const char* kMessageCaption = "Brisvane GUI - Message";
constexpr const char* kPFlashBox = "checkBox_PFlash";

// A value of the device table as a Parameters row shows it, by kind; the
// row's own text for the other kinds.
std::string ShownValue(const std::string& uiType, int32_t v, const std::string& own) {
    // Kinds 0 and 1 are shown as at least four hex digits, 2 and 6 as decimal, 3 as a truth value,
    // and 5 as signed 16 bits: 65524 shows as -12 under kind 5 but as 65524 under kind 2.
    if (uiType == "0" || uiType == "1") return Hex0x(static_cast<uint32_t>(v), 4);
    if (uiType == "2" || uiType == "6") return std::to_string(v);
    if (uiType == "3") return v != 0 ? "True" : "False";
    if (uiType == "5") return std::to_string(static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)));
    return own;
}

// Takes back the bold face and tooltip that mark an unsent edit. The error text belongs to the row
// and is cleared separately.
void Unmark(GridCell& cell) {
    cell.bold = false;
    cell.toolTip.clear();
}

}  // namespace

// Window, device and services are used by reference, so they must outlive the editor. The pro
// version is on for "1" or "true" in any letter case, and off when the setting is missing.
DeviceParametersEditor::DeviceParametersEditor(DeviceParameters& window, EditorServices& services)
    : m_Window(window), m_Device(window.device()), m_Services(services) {
    const std::string pro = AsciiLower(plat::settings().GetOr(kProVersionSetting, ""));
    m_Window.set_ProVersion(pro == "1" || pro == "true");
}

bool DeviceParametersEditor::Attached() const { return m_Device.m_HidTouch.isDeviceAttached(); }

bool DeviceParametersEditor::ProtocolOne() const { return m_Device.get_ProtocolVersion() == 1; }

void DeviceParametersEditor::ModelChanged() { m_Window.raise_EventModelChanged(); }

void DeviceParametersEditor::EnableTransfers(bool enable) {
    m_Window.window().Control("button_read").enabled = enable;
    m_Window.window().Control("button_write").enabled = enable;
}

// Touches the write button alone, so a refused edit can block writing while reading stays as it
// was.
void DeviceParametersEditor::SetWriteEnabled(bool enable) {
    m_Window.window().Control("button_write").enabled = enable;
}

// ---- The P-Flash box ----

bool DeviceParametersEditor::PFlashChecked() const { return m_Window.window().Control(kPFlashBox).checked; }

void DeviceParametersEditor::checkBox_PFlash_CheckedChanged() {
    // Off while ChangePFlashCheckbox sets the box from code, so listeners hear of no change the
    // user did not make.
    if (!m_PFlashHandlerAttached) return;
    if (PFlashChecked())
        m_EventPFlashChecked.Raise(&m_Window);
    else
        m_EventPFlashUnChecked.Raise(&m_Window);
}

// Sets the box silently: the model is still told to redraw, but neither P-Flash event is raised.
// SetPFlashChecked called directly does raise one.
void DeviceParametersEditor::ChangePFlashCheckbox(bool check) {
    m_PFlashHandlerAttached = false;
    SetPFlashChecked(check);
    m_PFlashHandlerAttached = true;
}

void DeviceParametersEditor::SetPFlashChecked(bool check) {
    WindowControl& box = m_Window.window().Control(kPFlashBox);
    // Setting the state the box already has raises nothing.
    if (box.checked == check) return;
    box.checked = check;
    ModelChanged();
    checkBox_PFlash_CheckedChanged();
}

// ---- Window events ----

void DeviceParametersEditor::DeviceParameters_Activated() {
    // Reading and writing need both an attached device and a DSP that is not stopped.
    EnableTransfers(Attached() && !m_Device.DSP_Stopped);
    ModelChanged();
}

void DeviceParametersEditor::DeviceParameters_Shown() {
    // Must precede refreshGrids, which returns at once while the window is not visible.
    m_Visible = true;
    if (!m_Window.get_ProVersion()) {
        m_Window.window().Control("button_Flash").visible = false;
        m_Window.window().Control("button_CopyToClipboard").visible = false;
    }
    refreshGrids();
}

bool DeviceParametersEditor::DeviceParameters_FormClosing() {
    // From here refreshGrids does nothing until the window is shown again, and Shown then
    // refreshes everything.
    m_Visible = false;
    return true;
}

void DeviceParametersEditor::button_wizard_Click() {
    if (!Attached()) {
        plat::prompts().Show("No Device", kMessageCaption, plat::Icon::Information);
        return;
    }
    if (m_Device.get_Family().parametersReadOnly()) return;
    if (!m_Window.get_ParametersUpToDate()) {
        plat::MessageBoxRequest r;
        r.caption = kMessageCaption;
        r.text = "If you open the Wizard your changes could not be taken into account. Do you continue?";
        r.icon = plat::Icon::Question;
        r.buttons = plat::Buttons::OkCancel;
        plat::prompts().MessageBox(r);  // no wizard exists: the answer changes nothing
    }
}

// ---- Grids ----

void DeviceParametersEditor::refreshGrids() {
    if (!m_Visible) return;
    ParameterWindowModel& model = m_Window.window();
    const bool protocolOne = ProtocolOne();
    const size_t paramSlots = m_Window.get_CountTabsParams();
    // The first paramSlots slots hold parameter grids, filled from the device table under protocol
    // one; the later slots hold random-access grids, filled by list index.
    for (size_t slot = 0; slot < paramSlots; ++slot) {
        ParameterGrid* g = model.Grid(slot);
        if (!g || g->RowCount() == 0) continue;
        size_t visible = 0;
        for (size_t r = 0; r < g->RowCount(); ++r) {
            GridRow& row = g->Row(r);
            GridCell& value = g->Cell(r, kColValueText);
            if (protocolOne) {
                try {
                    const int32_t v = m_Device.m_Parameters.get(g->Text(r, kColOriginalName));
                    value.text = ShownValue(g->Text(r, kColUIType), v, value.text);
                } catch (const ParametersError&) {
                    // a row the table does not hold keeps its text
                }
            }
            if (row.visible) ++visible;
            // Shading counts visible rows, so hidden ones do not break the stripes: visible rows
            // 1, 2, 3 become light, dark, light whatever lies between them.
            row.shade = visible % 2 == 1 ? RowShade::LightGrey : RowShade::DarkGrey;
            // Runs under either protocol, so a refresh also takes the unsent-edit marks off rows
            // whose text was kept.
            Unmark(value);
        }
    }
    // Edits of parameter rows collect in this temporary table. Copying the device table over it
    // drops unsent ones, in step with the cells just refilled.
    if (protocolOne) m_Window.get_ParametersTemp() = m_Device.m_Parameters;
    const auto& list = m_Device.get_RandomAccessParameters();
    for (size_t slot = paramSlots; slot < kGridSlots; ++slot) {
        ParameterGrid* g = model.Grid(slot);
        if (!g) continue;
        for (size_t r = 0; r < g->RowCount(); ++r) {
            GridCell& value = g->Cell(r, kColValueText);
            // A row whose index is not a number or lies outside the list keeps its text.
            const auto index = ParseDecimal<int32_t>(g->Text(r, kColIndex));
            if (index && *index >= 0 && static_cast<size_t>(*index) < list.size())
                value.text = list[static_cast<size_t>(*index)].get_Value();
            Unmark(value);
        }
    }
    // Runs before the single notification, so views see new values and matching tabs together.
    KeepTabs();
    ModelChanged();
}

// Keeps the rule that a grid has a tab exactly while it has visible rows. Tabs are matched by grid
// name and looked up anew for each slot, because removing one shifts the positions of those after
// it.
void DeviceParametersEditor::KeepTabs() {
    ParameterWindowModel& model = m_Window.window();
    for (size_t slot = 0; slot < kGridSlots; ++slot) {
        ParameterGrid* g = model.Grid(slot);
        if (!g) continue;
        const int tab = model.FindTab(g->name());
        if (g->VisibleCount() == 0) {
            if (tab >= 0) model.RemoveTab(static_cast<size_t>(tab));
        } else if (tab < 0) {
            // Made as the row-visibility rule makes a missing page, tagged
            // with the section its grid belongs to.
            const size_t added = model.AddTab(g->name(), TagOf(g->kind()));
            // Ties the page to its slot, so getSelectedIndex can answer without comparing names.
            model.Tab(added).grid = static_cast<int>(slot);
        }
    }
}

// Turns a tab position into a grid slot. A page without a linked slot is matched by name, ignoring
// case; -1 means no such tab or no matching grid.
int DeviceParametersEditor::getSelectedIndex(size_t tab) const {
    const ParameterWindowModel& model = m_Window.window();
    if (tab >= model.tabs().size()) return -1;
    const TabPage& page = model.tabs()[tab];
    if (page.grid >= 0) return page.grid;
    for (size_t slot = 0; slot < kGridSlots; ++slot)
        if (const ParameterGrid* g = model.Grid(slot); g && EqualsNoCase(g->name(), page.name))
            return static_cast<int>(slot);
    return -1;
}

// The other direction, from slot to tab position. An empty slot and a grid without a tab both give
// 99, which is no position and must be checked before use.
int DeviceParametersEditor::getTabsIndex(size_t slot) const {
    const ParameterGrid* g = m_Window.window().Grid(slot);
    if (!g) return 99;
    const int tab = m_Window.window().FindTab(g->name());
    return tab < 0 ? 99 : tab;
}

// One tab-separated line per visible row of every enabled grid, under a heading line that is there
// even when no row qualifies. Values are the cell texts as shown, so unsent edits are included.
std::string DeviceParametersEditor::ClipboardText() const {
    std::string text = "Tab\tSubGroup\tName\tValue\n";
    for (size_t slot = 0; slot < kGridSlots; ++slot) {
        const ParameterGrid* g = m_Window.window().Grid(slot);
        if (!g || !g->enabled() || g->RowCount() == 0) continue;
        for (size_t r = 0; r < g->RowCount(); ++r) {
            if (!g->Row(r).visible) continue;
            text += g->name() + "\t" + g->Text(r, kColSubGroup) + "\t" + g->Text(r, kColParamName) + "\t" +
                    g->Text(r, kColValueText) + "\n";
        }
    }
    return text;
}

void DeviceParametersEditor::button_CopyToClipboard_Click() { m_Services.SetClipboardText(ClipboardText()); }

// ---- Password unlock ----

bool DeviceParametersEditor::CstmPwdHash(const RandomAccessParameter& entry) {
    return entry.get_Name() == kCustomerPasswordHash;
}

void DeviceParametersEditor::displayPasswordForm() {
    if (m_Device.get_Family().parametersReadOnly()) return;
    // The hash may live in a headed record or in a random-access entry found by name; either one
    // lets the dialog offer a password change.
    bool modifiable = m_Device.m_HeadedParameters.Find(kCustomerPasswordHashUid) != nullptr;
    for (const auto& e : m_Device.get_RandomAccessParameters()) modifiable = modifiable || CstmPwdHash(e);

    PasswordRequest request;
    request.layout = PasswordLayout::Unlock;
    request.text = "Load full set of parameters.";
    request.passwordModifiable = modifiable;
    PasswordReply reply;
    try {
        // An exception from the dialog is shown to the user and ends the attempt with the window's
        // state unchanged.
        reply = m_Services.AskPassword(request);
    } catch (const std::exception& e) {
        plat::prompts().Show(e.what(), "Brisvane Error", plat::Icon::Error);
        return;
    }
    if (reply.answer != plat::Answer::Ok) return;
    // The digest from the loaded document is compared first, then the root digest. In both cases
    // the valid flag is set before its event, so listeners already find the window unlocked.
    if (pwd::DigestEquals(reply.digest, m_Window.get_HashFromXML())) {
        m_Window.set_HashFromUser(reply.digest);
        m_Window.ShowAllParameters(false);
        m_Window.set_PasswordValid(true);
        m_Window.raise_EventPasswordValid();
    } else if (pwd::IsRootDigest(reply.digest)) {
        m_Window.set_RootHash(reply.digest);
        // The root path passes true here, and raises the ordinary password event before root mode
        // is set; listeners that depend on root mode must wait for the second event.
        m_Window.ShowAllParameters(true);
        m_Window.set_PasswordValid(true);
        m_Window.raise_EventPasswordValid();
        m_Window.set_RootMode(true);
        m_Window.raise_EventRootValid();
    } else {
        plat::prompts().Show("Wrong password!", kMessageCaption, plat::Icon::Information);
    }
}

bool DeviceParametersEditor::DeviceParameters_KeyDown(Key key) {
    switch (key) {
    case Key::CtrlShiftP:
        // The dialog needs a 40-character digest from the document and the pro version. Without
        // them the key still counts as handled and nothing happens.
        if (m_Window.get_HashFromXML().size() == 40 && m_Window.get_ProVersion()) displayPasswordForm();
        return true;
    case Key::CtrlC: button_CopyToClipboard_Click(); return true;
    case Key::Other: break;
    }
    return false;
}

// ---- Cell editing ----

void DeviceParametersEditor::dataGridView_CellBeginEdit(size_t slot, size_t row) {
    // One field serves all grids, so this must run for a cell before its CellEndEdit, which
    // compares against the text kept here.
    if (ParameterGrid* g = m_Window.window().Grid(slot)) m_PreviousCellValue = g->Text(row, kColValueText);
}

bool DeviceParametersEditor::dataGridView_CellValidating(size_t slot, size_t row, const std::string& text) {
    ParameterGrid* g = m_Window.window().Grid(slot);
    // Empty text is the one thing refused at this stage; a slot without a grid passes. The error
    // text stays on the row until a later edit clears it.
    if (!g || !text.empty()) return true;
    g->Row(row).errorText = pcell::kValueMustNotBeEmpty;
    ModelChanged();
    return false;
}

void DeviceParametersEditor::dataGridView_CellEndEdit(size_t slot, size_t row) {
    ParameterGrid* g = m_Window.window().Grid(slot);
    if (!g || row >= g->RowCount()) return;
    GridCell& cell = g->Cell(row, kColValueText);
    GridRow& r = g->Row(row);
    // The verdict rests on the text before the edit, the new text, the row's kind and byte count,
    // and the protocol; the code below just carries it out.
    const pcell::EditResult result = pcell::EvaluateEdit(m_PreviousCellValue, cell.text, g->Text(row, kColUIType),
                                                         g->Text(row, kColNbBytes), ProtocolOne());
    switch (result.outcome) {
    // Leaves everything alone, including the marks and error of an earlier edit of the same cell.
    case pcell::Outcome::Unchanged: return;
    case pcell::Outcome::SameValue:
        cell.text = result.shown;
        Unmark(cell);
        r.errorText.clear();
        ModelChanged();
        return;
    default: break;
    }
    // Every outcome that gets here, a refused one included, counts as an unsent change; the wizard
    // button asks its question on this flag.
    m_Window.set_ParametersUpToDate(false);
    cell.bold = true;
    cell.toolTip = kNotUpToDate;
    if (result.outcome == pcell::Outcome::Refused) {
        r.errorText = result.refusal;
        // Writing is blocked while the refused text stands in the cell.
        SetWriteEnabled(false);
    } else if (result.outcome == pcell::Outcome::Accepted) {
        cell.text = result.shown;
        r.errorText.clear();
        if (!m_Device.DSP_Stopped) SetWriteEnabled(true);
        // Parameter edits go to the temporary table and not the device's own, and just while a
        // device is attached. If the table rejects the value, the reason becomes the row's error
        // text and the cell stays marked.
        if (result.store && g->kind() == GridKind::LegacyParameters) {
            if (Attached()) {
                try {
                    m_Window.get_ParametersTemp().set(g->Text(row, kColOriginalName), result.stored);
                } catch (const ParametersError& e) {
                    r.errorText = e.what();
                }
            }
        } else if (result.store) {
            // Random-access edits have no temporary copy: they change the device's list directly
            // and flag the entry as not up to date.
            auto& list = m_Device.get_RandomAccessParameters();
            const size_t index = static_cast<size_t>(ParseDecimal<uint32_t>(g->Text(row, kColIndex)).value_or(0));
            if (index < list.size()) {
                list[index].set_Value(result.stored);
                list[index].set_UpToDate(false);
            }
        }
    }
    // One notification covers the refused and accepted paths; the SameValue path sends its own
    // before returning.
    ModelChanged();
}

}  // namespace peditor
